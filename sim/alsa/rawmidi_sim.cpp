/*
 * Stands in for ALSA's raw MIDI output with a fixed table of ports whose slots double as the
 * handles callers hold. A write lands in the slot's byte buffer or, once sim_rawmidi_back has
 * attached a descriptor, in that file. sim_rawmidi_take finds the port by name and drains
 * whichever of the two is in use. One mutex guards the table, and each entry point holds it while
 * touching a port.
 */
#include "sim/alsa/rawmidi_sim.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct port {
  std::string name;
  std::vector<uint8_t> written;  // since the last take
  bool open;
  int fd = -1;      // the device file behind the handle, or -1
  off_t taken = 0;  // how far a take has read the file
};

std::mutex mu;
port ports[8];

}  // namespace

extern "C" {

typedef struct _snd_rawmidi snd_rawmidi_t;

// Output only: the control port and MIDI out take what they are given at once.
__attribute__((visibility("default"))) int snd_rawmidi_open(snd_rawmidi_t** in, snd_rawmidi_t** out,
                                                            const char* name, int) {
  if (in || !out || !name) return -EINVAL;
  std::lock_guard lock(mu);
  for (port& p : ports)
    if (!p.open) {
      p.name = name;
      p.written.clear();
      p.open = true;
      p.fd = -1;
      *out = reinterpret_cast<snd_rawmidi_t*>(&p);
      return 0;
    }
  return -ENOMEM;
}

__attribute__((visibility("default"))) int snd_rawmidi_close(snd_rawmidi_t* handle) {
  std::lock_guard lock(mu);
  // Only the slot is released: the name and unread bytes stay, so a take by name still finds them
  // until an open reuses the slot.
  reinterpret_cast<port*>(handle)->open = false;
  return 0;
}

__attribute__((visibility("default"))) ssize_t snd_rawmidi_write(snd_rawmidi_t* handle, const void* buffer,
                                                                 size_t length) {
  if (!handle || (!buffer && length)) return -EINVAL;
  std::lock_guard lock(mu);
  port* p = reinterpret_cast<port*>(handle);
  if (!p->open) return -EBADFD;
  if (p->fd >= 0) return write(p->fd, buffer, length) < 0 ? -errno : ssize_t(length);
  const auto* b = static_cast<const uint8_t*>(buffer);
  p->written.insert(p->written.end(), b, b + length);
  return ssize_t(length);
}

__attribute__((visibility("default"))) long sim_rawmidi_take(const char* name, uint8_t* out, size_t size) {
  std::lock_guard lock(mu);
  for (port& p : ports) {
    if (p.name != name) continue;
    if (p.fd >= 0) {
      // pread takes its own offset, so reading leaves the position used by writes alone.
      ssize_t got = pread(p.fd, out, size, p.taken);
      if (got < 0) return -1;
      p.taken += got;
      return long(got);
    }
    size_t n = p.written.size() < size ? p.written.size() : size;
    memcpy(out, p.written.data(), n);
    p.written.erase(p.written.begin(), p.written.begin() + long(n));
    return long(n);
  }
  return -1;
}

__attribute__((visibility("default"))) void sim_rawmidi_back(void* handle, int fd) {
  std::lock_guard lock(mu);
  port* p = static_cast<port*>(handle);
  p->fd = fd;
  // Takes begin at the file's present end, so bytes already there are not reported.
  p->taken = lseek(fd, 0, SEEK_END);
}
}
