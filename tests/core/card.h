// Test helper: the device's drives inside the test's own mount namespace (tests run under
// nsrun): fresh /media and /data, and SD cards or USB disks mounted under /media with the
// device name /proc/mounts shows for them.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

inline void mount_drives() {
  for (const char* dir : {"/media", "/data"}) {
    mkdir(dir, 0755);
    ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, nullptr), 0) << dir;
  }
  ASSERT_EQ(mkdir("/data/UserContent", 0755), 0);
}

// A drive at /media/<name> whose /proc/mounts source is `device`.
inline void mount_card(const std::string& name, const char* device = "/dev/mmcblk1p1") {
  std::string dir = "/media/" + name;
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mount(device, dir.c_str(), "tmpfs", 0, nullptr), 0) << dir;
}

inline void make_dir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
