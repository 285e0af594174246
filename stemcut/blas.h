// OpenBLAS for the fast path, loaded with a pool of one thread.
#pragma once
#include <cblas.h>

using blas_sgemm_fn = decltype(&cblas_sgemm);

// Loads the library and returns its single-precision matrix multiply; every failure is fatal.
blas_sgemm_fn blas_load();
