#include "stemcut/blas.h"

#include <dlfcn.h>

#include <cstdlib>

#include "stemcut/stemcut.h"

// OpenBLAS starts its thread pool as it loads, one thread per CPU with a buffer of its own
// each, which fills the address space a cap allows; no later call takes the pool back. The
// program's own threads are the parallelism, so the library is loaded only now, after its
// thread count is set. Debian's threaded build comes first, the system's choice after it: the
// threaded build locks its buffer table for callers on several threads (the serial one does
// not).
blas_sgemm_fn blas_sgemm;

void blas_load() {
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  void* library = dlopen(STEMCUT_OPENBLAS_DIR "/libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) library = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) stemcut_fatal("cannot load OpenBLAS: %s", dlerror());
  blas_sgemm = reinterpret_cast<blas_sgemm_fn>(dlsym(library, "cblas_sgemm"));
  if (!blas_sgemm) stemcut_fatal("cannot load OpenBLAS: %s", dlerror());
}
