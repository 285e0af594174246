// Our own declarations of the slots of ONNX Runtime's C API table (version 22) that the
// high path calls. The table is an array of function pointers whose slots never move, so the
// struct places each function at its slot and pads the slots we do not call.
#pragma once
#include <cstddef>
#include <cstdint>

// Opaque handles: they are only ever passed by pointer, so they need no definition here. Distinct
// types let the compiler reject a session passed where a value is expected.
struct ort_status;
struct ort_env;
struct ort_session_options;
struct ort_session;
struct ort_value;
struct ort_type_info;
struct ort_tensor_info;
struct ort_memory_info;
struct ort_allocator;

// Passed to GetApi, which returns the table for that version. Slots keep their place in later
// versions, so a newer library can serve it too.
constexpr uint32_t kOrtApiVersion = 22;
// These values cross the C interface as plain ints and must equal the enumerators of the runtime's
// own header; the compiler cannot check them.
constexpr int kOrtLoggingError = 3;
constexpr int kOrtFloat = 1;
constexpr int kOrtArenaAllocator = 1;
constexpr int kOrtMemDefault = 0;
constexpr int kOrtOptimizationOff = 0;

// Order and size are the whole contract: a member added, removed or moved shifts all that follow,
// and calls would go to the wrong function. To use a padded slot, split its array. Calling slot 5,
// for example, means replacing slots_4_6[3] by one pointer, the function and one pointer.
// Functions that can fail return a status, null on success, which the caller must release.
struct ort_api {
  ort_status* (*CreateStatus)(int code, const char* msg);                              // 0
  int (*GetErrorCode)(const ort_status* status);                                      // 1
  // The text belongs to the status and is gone once ReleaseStatus has run.
  const char* (*GetErrorMessage)(const ort_status* status);                           // 2
  ort_status* (*CreateEnv)(int log_level, const char* log_id, ort_env** out);         // 3
  void* slots_4_6[3];
  ort_status* (*CreateSession)(const ort_env* env, const char* model_path,
                               const ort_session_options* options, ort_session** out);  // 7
  void* slot_8;
  // Names and values are paired by index. An output entry that is null on entry is allocated by
  // the runtime and then belongs to the caller.
  ort_status* (*Run)(ort_session* session, const void* run_options,
                     const char* const* input_names, const ort_value* const* inputs,
                     size_t input_count, const char* const* output_names,
                     size_t output_count, ort_value** outputs);                        // 9
  ort_status* (*CreateSessionOptions)(ort_session_options** out);                     // 10
  void* slots_11_18[8];
  ort_status* (*DisableCpuMemArena)(ort_session_options* options);                    // 19
  void* slots_20_22[3];
  ort_status* (*SetSessionGraphOptimizationLevel)(ort_session_options* options,
                                                  int level);                          // 23
  ort_status* (*SetIntraOpNumThreads)(ort_session_options* options, int threads);     // 24
  ort_status* (*SetInterOpNumThreads)(ort_session_options* options, int threads);     // 25
  void* slots_26_29[4];
  ort_status* (*SessionGetInputCount)(const ort_session* session, size_t* out);       // 30
  ort_status* (*SessionGetOutputCount)(const ort_session* session, size_t* out);      // 31
  void* slot_32;
  ort_status* (*SessionGetInputTypeInfo)(const ort_session* session, size_t index,
                                         ort_type_info** out);                         // 33
  void* slots_34_35[2];
  // The name is allocated with the given allocator and must be returned through AllocatorFree with
  // the same one.
  ort_status* (*SessionGetInputName)(const ort_session* session, size_t index,
                                     ort_allocator* allocator, char** out);            // 36
  ort_status* (*SessionGetOutputName)(const ort_session* session, size_t index,
                                      ort_allocator* allocator, char** out);           // 37
  void* slots_38_48[11];
  // Wraps the caller's memory instead of copying it: data must outlive the value, and releasing
  // the value does not free it. data_bytes is a size in bytes, not a count of elements.
  ort_status* (*CreateTensorWithDataAsOrtValue)(const ort_memory_info* info, void* data,
                                                size_t data_bytes, const int64_t* shape,
                                                size_t shape_len, int element_type,
                                                ort_value** out);                      // 49
  void* slot_50;
  // Gives a pointer into the value's own storage, valid until the value is released.
  ort_status* (*GetTensorMutableData)(ort_value* value, void** out);                  // 51
  void* slots_52_54[3];
  // The result points into type_info and must not be released itself. It is null when the type is
  // not a tensor.
  ort_status* (*CastTypeInfoToTensorInfo)(const ort_type_info* type_info,
                                          const ort_tensor_info** out);                // 55
  void* slots_56_59[4];
  ort_status* (*GetTensorElementType)(const ort_tensor_info* info, int* out);         // 60
  ort_status* (*GetDimensionsCount)(const ort_tensor_info* info, size_t* out);        // 61
  // Writes dims_len entries, so ask GetDimensionsCount first and make sure the array is large
  // enough.
  ort_status* (*GetDimensions)(const ort_tensor_info* info, int64_t* dims,
                               size_t dims_len);                                       // 62
  void* slots_63_64[2];
  // Unlike the view from CastTypeInfoToTensorInfo, this info is owned by the caller and needs
  // ReleaseTensorTypeAndShapeInfo.
  ort_status* (*GetTensorTypeAndShape)(const ort_value* value, ort_tensor_info** out); // 65
  void* slots_66_68[3];
  ort_status* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type,
                                     ort_memory_info** out);                           // 69
  void* slots_70_75[6];
  ort_status* (*AllocatorFree)(ort_allocator* allocator, void* ptr);                  // 76
  void* slot_77;
  // The default allocator belongs to the runtime and is not to be released.
  ort_status* (*GetAllocatorWithDefaultOptions)(ort_allocator** out);                 // 78
  void* slots_79_91[13];
  // The release functions return nothing, so they are called directly and not through a status
  // check.
  void (*ReleaseEnv)(ort_env* env);                                                   // 92
  void (*ReleaseStatus)(ort_status* status);                                          // 93
  void (*ReleaseMemoryInfo)(ort_memory_info* info);                                   // 94
  void (*ReleaseSession)(ort_session* session);                                       // 95
  void (*ReleaseValue)(ort_value* value);                                             // 96
  void* slot_97;
  void (*ReleaseTypeInfo)(ort_type_info* type_info);                                  // 98
  void (*ReleaseTensorTypeAndShapeInfo)(ort_tensor_info* info);                       // 99
  void (*ReleaseSessionOptions)(ort_session_options* options);                        // 100
  void* slots_101_129[29];
  ort_status* (*AddSessionConfigEntry)(ort_session_options* options, const char* key,
                                       const char* value);                             // 130
};

// The small fixed table through which a versioned ort_api is obtained. Its two members must stay
// in this order.
struct ort_api_base {
  // Returns null for a version the library does not support, so the result has to be tested before
  // use.
  const ort_api* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// The library's one entry point, "OrtGetApiBase", returns the base.

#define ORT_SLOT(name, slot) static_assert(offsetof(ort_api, name) == (slot) * sizeof(void*))
// Compile-time proof that the padding adds up. With 8-byte pointers, CreateSession must lie at 7 *
// 8 = 56: four functions, then three padding slots. A function added to the struct should get its
// line here, since a wrong slot would otherwise show only at run time.
ORT_SLOT(CreateStatus, 0);
ORT_SLOT(GetErrorCode, 1);
ORT_SLOT(GetErrorMessage, 2);
ORT_SLOT(CreateEnv, 3);
ORT_SLOT(CreateSession, 7);
ORT_SLOT(Run, 9);
ORT_SLOT(CreateSessionOptions, 10);
ORT_SLOT(DisableCpuMemArena, 19);
ORT_SLOT(SetSessionGraphOptimizationLevel, 23);
ORT_SLOT(SetIntraOpNumThreads, 24);
ORT_SLOT(SetInterOpNumThreads, 25);
ORT_SLOT(SessionGetInputCount, 30);
ORT_SLOT(SessionGetOutputCount, 31);
ORT_SLOT(SessionGetInputTypeInfo, 33);
ORT_SLOT(SessionGetInputName, 36);
ORT_SLOT(SessionGetOutputName, 37);
ORT_SLOT(CreateTensorWithDataAsOrtValue, 49);
ORT_SLOT(GetTensorMutableData, 51);
ORT_SLOT(CastTypeInfoToTensorInfo, 55);
ORT_SLOT(GetTensorElementType, 60);
ORT_SLOT(GetDimensionsCount, 61);
ORT_SLOT(GetDimensions, 62);
ORT_SLOT(GetTensorTypeAndShape, 65);
ORT_SLOT(CreateCpuMemoryInfo, 69);
ORT_SLOT(AllocatorFree, 76);
ORT_SLOT(GetAllocatorWithDefaultOptions, 78);
ORT_SLOT(ReleaseEnv, 92);
ORT_SLOT(ReleaseStatus, 93);
ORT_SLOT(ReleaseMemoryInfo, 94);
ORT_SLOT(ReleaseSession, 95);
ORT_SLOT(ReleaseValue, 96);
ORT_SLOT(ReleaseTypeInfo, 98);
ORT_SLOT(ReleaseTensorTypeAndShapeInfo, 99);
ORT_SLOT(ReleaseSessionOptions, 100);
// The last member also vouches for the padding before it: 101 + 29 = 130.
ORT_SLOT(AddSessionConfigEntry, 130);
#undef ORT_SLOT
