// Functions of other libraries, found by name: the one place the library calls dlsym.
// The scope is RTLD_NEXT (the next definition after this library: the real function behind
// one it interposes), RTLD_DEFAULT (any definition: a function it only calls) or a handle
// from dlopen.
#pragma once
#include <dlfcn.h>

#include <type_traits>

#include "core/common.h"

void* dynsym(void* scope, const char* name);

// F is the function type or the pointer type.
template <typename F>
  requires std::is_function_v<std::remove_pointer_t<F>>
std::remove_pointer_t<F>* dynsym_fn(void* scope, const char* name) {
  return reinterpret_cast<std::remove_pointer_t<F>*>(dynsym(scope, name));
}
