// OpenBLAS for the fast path, loaded with a pool of one thread.
#pragma once
#include <cblas.h>

using blas_sgemm_fn = decltype(&cblas_sgemm);

// The library's single-precision matrix multiply, once blas_load() has run.
extern blas_sgemm_fn blas_sgemm;
// Loads the library; every failure is fatal.
void blas_load();
