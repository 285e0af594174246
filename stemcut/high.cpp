/*
 * Splits stereo audio into stems by running an exported model over overlapping segments and
 * blending the results. separate_high loads ONNX Runtime, opens the model and takes the segment
 * length L from its input shape. For a segment, analyse_segment fills the two input buffers, the
 * runtime computes a spectral and a time-domain estimate, synthesise_segment adds both into
 * per-output accumulators, and flush_finished writes the frames that are complete. The stages
 * share one high_job, whose accumulators carry the overlap from one segment to the next, so
 * segments must run in order.
 */
#include "stemcut/high.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stemcut/ort_api.h"
#include "stemcut/stemcut.h"
#include "stemcut/stft.h"
#include "stemcut/wav.h"

namespace {

constexpr long kMaxFrames = 1984500;  // 45 s at 44,100 Hz
constexpr long kMinSegment = 4096;
// Keeps every buffer size computation far from overflow; no real machine allocates this much.
constexpr int64_t kMaxSegment = int64_t{1} << 36;
// Bins 0 to 2047 of the 4096-point transform. Bin 2048, the Nyquist bin, is not passed to the
// model, and synthesis sets it to zero.
constexpr int kBins = 2048;
constexpr int kHop = 1024;
constexpr int kSources = 4;
// The model's sources are drums, bass, other, vocals; their bits in a pick mask.
constexpr int kBitOfSource[kSources] = {2, 4, 8, 1};

// Set by separate_high before anything else here runs. check() reads error texts through it, so it
// must be valid before the first checked call.
const ort_api* ort;

// The runtime is loaded only here, from the program's own folder, so the fast path runs where
// it is absent.
const ort_api_base* load_runtime() {
  char path[4096];
  // readlink does not terminate the string, so the code works from length. A result that fills the
  // whole buffer may have been cut and is refused below.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  char* slash = length > 0 && length < static_cast<ssize_t>(sizeof path)
                    ? static_cast<char*>(memrchr(path, '/', length))
                    : nullptr;
  constexpr char kName[] = "libonnxruntime.so.1";
  // The name is copied with its terminator to slash + 1, so its last byte lands at slash + sizeof
  // kName, which must still be inside path.
  if (!slash || slash + sizeof kName >= path + sizeof path)
    stemcut_fatal("ONNX Runtime: cannot find the program's folder");
  memcpy(slash + 1, kName, sizeof kName);
  // The handle is never closed: the function table behind ort lives in the library and is needed
  // until the process ends.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) stemcut_fatal("ONNX Runtime: %s", dlerror());
  using get_api_base = const ort_api_base* (*)();
  const auto get = reinterpret_cast<get_api_base>(dlsym(library, "OrtGetApiBase"));
  if (!get) stemcut_fatal("ONNX Runtime: %s", dlerror());
  return get();
}

// Turns a failed runtime call into a fatal exit; a null status means success. The text belongs to
// the status, so it is copied before the status is released.
void check(ort_status* status) {
  if (!status) return;
  std::string message = ort->GetErrorMessage(status);
  ort->ReleaseStatus(status);
  stemcut_fatal("ONNX Runtime: %s", message.c_str());
}

[[noreturn]] void not_the_export() { stemcut_fatal("model is not the HTDemucs core export"); }

// Handles that live from open_session to the end of separate_high. The names are allocated by the
// runtime through allocator and must go back through AllocatorFree.
struct session_state {
  ort_env* env;
  ort_session_options* options;
  ort_session* session;
  ort_allocator* allocator;
  char* input_names[2];
  char* output_names[2];
};

void open_session(session_state* s, const char* model_path, int threads) {
  check(ort->CreateEnv(kOrtLoggingError, "stemcut", &s->env));
  check(ort->CreateSessionOptions(&s->options));
  check(ort->SetIntraOpNumThreads(s->options, threads));
  check(ort->SetInterOpNumThreads(s->options, 1));
  // Without the arena, CPU buffers are not kept in a growing pool between runs. This and the next
  // options must be set before CreateSession, which reads them.
  check(ort->DisableCpuMemArena(s->options));
  check(ort->SetSessionGraphOptimizationLevel(s->options, kOrtOptimizationOff));
  // Prepacking would keep rearranged copies of weights for faster kernels, at the cost of memory.
  check(ort->AddSessionConfigEntry(s->options, "session.disable_prepacking", "1"));
  // Idle pool threads block instead of busy-waiting for work.
  check(ort->AddSessionConfigEntry(s->options, "session.intra_op.allow_spinning", "0"));
  check(ort->CreateSession(s->env, model_path, s->options, &s->session));
  check(ort->GetAllocatorWithDefaultOptions(&s->allocator));
}

// Reads the names and input shapes and returns the segment length L.
int64_t read_geometry(session_state* s) {
  size_t inputs = 0, outputs = 0;
  check(ort->SessionGetInputCount(s->session, &inputs));
  check(ort->SessionGetOutputCount(s->session, &outputs));
  // Inputs are recognised by position, not by name: 0 is the waveform [1][2][L], 1 the spectrogram
  // [1][4][2048][T].
  if (inputs != 2 || outputs != 2) not_the_export();
  int64_t dims[2][4];
  for (size_t i = 0; i < 2; i++) {
    check(ort->SessionGetInputName(s->session, i, s->allocator, &s->input_names[i]));
    check(ort->SessionGetOutputName(s->session, i, s->allocator, &s->output_names[i]));
    ort_type_info* type = nullptr;
    check(ort->SessionGetInputTypeInfo(s->session, i, &type));
    const ort_tensor_info* tensor = nullptr;
    // tensor is a view into type, so it gets no release of its own and must not be used after
    // ReleaseTypeInfo.
    check(ort->CastTypeInfoToTensorInfo(type, &tensor));
    if (!tensor) not_the_export();
    size_t rank = 0;
    check(ort->GetDimensionsCount(tensor, &rank));
    // The rank is checked before the dimensions are fetched, because a row of dims has room for
    // only four.
    if (rank != (i == 0 ? 3u : 4u)) not_the_export();
    check(ort->GetDimensions(tensor, dims[i], rank));
    ort->ReleaseTypeInfo(type);
  }
  const int64_t L = dims[0][2];
  // A dimension without a fixed size is reported as a negative number, so a model with a variable
  // segment length is refused here too.
  if (dims[0][0] != 1 || dims[0][1] != 2 || L < kMinSegment) not_the_export();
  if (L > kMaxSegment) stemcut_fatal("out of memory");
  // T is L / 1024 rounded up: L = 5000 gives 6023 / 1024 = 5 frames. prepare_job computes the same
  // value, and the two must stay in step.
  if (dims[1][0] != 1 || dims[1][1] != 4 || dims[1][2] != kBins || dims[1][3] != (L + 1023) / 1024)
    not_the_export();
  return L;
}

// The program reads the outputs in fixed layouts, so a tensor of any other shape or type would
// be read out of bounds.
void check_output(ort_value* value, const int64_t* want, size_t rank) {
  ort_tensor_info* info = nullptr;
  check(ort->GetTensorTypeAndShape(value, &info));
  int type = 0;
  size_t got_rank = 0;
  check(ort->GetTensorElementType(info, &type));
  check(ort->GetDimensionsCount(info, &got_rank));
  // The rank must match before GetDimensions, since got holds five entries, the largest rank asked
  // for.
  if (type != kOrtFloat || got_rank != rank) not_the_export();
  int64_t got[5];
  check(ort->GetDimensions(info, got, rank));
  ort->ReleaseTensorTypeAndShapeInfo(info);
  if (memcmp(got, want, rank * sizeof(int64_t)) != 0) not_the_export();
}

// Buffers and sizes for one run. wave and spectrum are also the memory behind the model's input
// tensors, so they must not move or be freed while those tensors exist.
struct high_job {
  long L, T, S;
  const float* window;
  float* wave;        // input 0: [2][L]
  float* spectrum;        // input 1: [4][2048][T]
  float* padded;      // (T + 3) * 1024
  float* ola;         // (T + 3) * 1024 + 4096
  float* envelope;    // same size
  float* weights;     // L
  float* weight_sum;  // L
  float** out_acc;    // per output, L stereo frames
  float re[kFftSize], im[kFftSize];
};

// Room for T + 4 windows at hops 0 to T + 3, the last of which starts at (T + 3) * 1024. The
// envelope is built from exactly these positions.
long ola_size(const high_job* j) { return (j->T + 3) * kHop + kFftSize; }

// Mirror without repeating the edge sample.
long reflect(long i, long n) {
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

// Fills both model inputs from valid interleaved frames beginning at start. The whole of wave is
// cleared first, so a short last segment is followed by silence and not by the previous segment's
// samples.
void analyse_segment(high_job* j, const float* samples, long start, long valid) {
  const long L = j->L, T = j->T;
  memset(j->wave, 0, 2 * L * sizeof(float));
  for (long m = 0; m < valid; m++) {
    j->wave[m] = samples[2 * (start + m)];
    j->wave[L + m] = samples[2 * (start + m) + 1];
  }
  const long padded_len = (T + 3) * kHop;
  for (int ch = 0; ch < 2; ch++) {
    const float* row = j->wave + ch * L;
    // Sample m of the segment lands at padded[m + 1536]. T windows one hop apart end at (T - 1) *
    // 1024 + 4096, which is exactly padded_len.
    for (long i = 0; i < padded_len; i++) j->padded[i] = row[reflect(i - 1536, L)];
    // Planes are ordered left real, left imaginary, right real, right imaginary, and inside a
    // plane time runs fastest: bin b of frame k is at b * T + k.
    float* re_plane = j->spectrum + (2 * ch) * kBins * T;
    float* im_plane = j->spectrum + (2 * ch + 1) * kBins * T;
    for (long k = 0; k < T; k++) {
      for (int n = 0; n < kFftSize; n++) {
        j->re[n] = j->padded[kHop * k + n] * j->window[n];
        j->im[n] = 0.0f;
      }
      fft4096_forward(j->re, j->im);
      for (int b = 0; b < kBins; b++) {
        // 64 is the square root of 4096, which makes the forward transform orthonormal; synthesis
        // multiplies by 64 to undo it.
        re_plane[b * T + k] = j->re[b] / 64.0f;
        im_plane[b * T + k] = j->im[b] / 64.0f;
      }
    }
  }
}

// Adds the weighted estimate of every output for the segment's valid frames.
void synthesise_segment(high_job* j, const float* spectral, const float* temporal, long valid) {
  const long L = j->L, T = j->T;
  stem_output* outputs = stemcut_outputs();
  for (int o = 0; o < stemcut_output_count(); o++) {
    const int mask = outputs[o].mask;
    for (int ch = 0; ch < 2; ch++) {
      memset(j->ola, 0, ola_size(j) * sizeof(float));
      for (long k = 0; k < T; k++) {
        for (int b = 0; b < kBins; b++) {
          float re = 0.0f, im = 0.0f;
          // Stems are summed as spectra, so an output that mixes several still costs one inverse
          // transform per frame and channel.
          for (int src = 0; src < kSources; src++) {
            if (!(mask & kBitOfSource[src])) continue;
            re += spectral[((src * 4 + 2 * ch) * kBins + b) * T + k];
            im += spectral[((src * 4 + 2 * ch + 1) * kBins + b) * T + k];
          }
          j->re[b] = re;
          j->im[b] = im;
        }
        j->re[kBins] = j->im[kBins] = 0.0f;
        // Rebuilds the upper half as the conjugate mirror of the lower, as the spectrum of a real
        // signal requires: bin 2049 comes from 2047, bin 4095 from 1.
        for (int b = kBins + 1; b < kFftSize; b++) {
          j->re[b] = j->re[kFftSize - b];
          j->im[b] = -j->im[kFftSize - b];
        }
        fft4096_inverse(j->re, j->im);
        // Frame k sits two hops further on than in padded, so sample m is at m + 1536 + 2048 = m +
        // 3584, the offset read below.
        float* at = j->ola + kHop * (k + 2);
        for (int n = 0; n < kFftSize; n++) at[n] += j->re[n] * (64.0f / 4096.0f) * j->window[n];
      }
      float* acc = j->out_acc[o];
      for (long m = 0; m < valid; m++) {
        // Dividing by the summed squared windows cancels the windowing done in analysis and again
        // in synthesis. Each position read here lies under four windows of the envelope.
        float y = j->ola[m + 3584] / j->envelope[m + 3584];
        for (int src = 0; src < kSources; src++)
          if (mask & kBitOfSource[src]) y += temporal[(src * 2 + ch) * L + m];
        acc[2 * m + ch] += j->weights[m] * y;
        // The weights are the same for all outputs and channels, so they are summed once per
        // segment; adding them on each pass would make the output too quiet.
        if (o == 0 && ch == 0) j->weight_sum[m] += j->weights[m];
      }
    }
  }
}

// Writes the frames no later segment touches and slides the overlap to the front.
void flush_finished(high_job* j, long finished) {
  const long L = j->L;
  stem_output* outputs = stemcut_outputs();
  for (int o = 0; o < stemcut_output_count(); o++) {
    float* acc = j->out_acc[o];
    for (long m = 0; m < finished; m++) {
      acc[2 * m] /= j->weight_sum[m];
      acc[2 * m + 1] /= j->weight_sum[m];
    }
    stem_output_write(outputs[o], acc, finished);
    memmove(acc, acc + 2 * finished, 2 * (L - finished) * sizeof(float));
    memset(acc + 2 * (L - finished), 0, 2 * finished * sizeof(float));
  }
  // Slides only after the loop, as every output divides by the same sums.
  memmove(j->weight_sum, j->weight_sum + finished, (L - finished) * sizeof(float));
  memset(j->weight_sum + (L - finished), 0, finished * sizeof(float));
}

void prepare_job(high_job* j, long L) {
  j->L = L;
  j->T = (L + 1023) / 1024;
  // Segments advance by three quarters of L, so neighbours overlap by about a quarter: L = 4096
  // gives S = 3072 and 1024 shared frames.
  j->S = static_cast<long>(0.75 * static_cast<double>(L));
  stft_tables_init();
  j->window = stft_window();
  j->wave = stemcut_floats(2 * L);
  j->spectrum = stemcut_floats(4 * kBins * j->T);
  j->padded = stemcut_floats((j->T + 3) * kHop);
  j->ola = stemcut_floats(ola_size(j));
  // envelope, weight_sum and out_acc are added to without being cleared here first, so
  // stemcut_floats has to return zeroed memory.
  j->envelope = stemcut_floats(ola_size(j));
  j->weights = stemcut_floats(L);
  j->weight_sum = stemcut_floats(L);
  j->out_acc = static_cast<float**>(calloc(stemcut_output_count(), sizeof(float*)));
  if (!j->out_acc) stemcut_fatal("out of memory");
  for (int o = 0; o < stemcut_output_count(); o++) j->out_acc[o] = stemcut_floats(2 * L);

  for (long p = 0; p <= j->T + 3; p++)
    for (int n = 0; n < kFftSize; n++) j->envelope[kHop * p + n] += j->window[n] * j->window[n];
  const long h = L / 2;
  // A triangle that peaks at 1 and never reaches 0, so the division by weight_sum is defined even
  // where one segment alone covers a frame. L = 8 would give 1, 2, 3, 4, 4, 3, 2, 1, each over 4.
  for (long i = 0; i < L; i++)
    j->weights[i] = static_cast<float>(i < h ? i + 1 : L - i) / static_cast<float>(L - h);
}

void free_job(high_job* j) {
  for (int o = 0; o < stemcut_output_count(); o++) free(j->out_acc[o]);
  free(j->out_acc);
  free(j->wave);
  free(j->spectrum);
  free(j->padded);
  free(j->ola);
  free(j->envelope);
  free(j->weights);
  free(j->weight_sum);
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// The runtime keeps one small allocation of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

void separate_high(const char* model_path, const float* samples, long frames, int threads) {
  if (frames > kMaxFrames) stemcut_fatal("sample too long for High (max 0:45)");
  ort = load_runtime()->GetApi(kOrtApiVersion);
  // GetApi returns null when the library is too old to offer the requested version.
  if (!ort) stemcut_fatal("ONNX Runtime API version not supported");

  session_state s{};
  open_session(&s, model_path, threads);
  const int64_t L = read_geometry(&s);

  auto* job = static_cast<high_job*>(calloc(1, sizeof(high_job)));
  if (!job) stemcut_fatal("out of memory");
  prepare_job(job, L);
  const long T = job->T, S = job->S;
  // Rounds up so that the last segment reaches the end. With L = 4096, S = 3072 and 10000 frames:
  // 1 + (5904 + 3071) / 3072 = 3 segments, starting at 0, 3072 and 6144.
  const long segments = frames <= L ? 1 : 1 + (frames - L + S - 1) / S;

  ort_memory_info* memory = nullptr;
  check(ort->CreateCpuMemoryInfo(kOrtArenaAllocator, kOrtMemDefault, &memory));
  const int64_t wave_shape[3] = {1, 2, L};
  const int64_t spec_shape[4] = {1, 4, kBins, T};
  ort_value* inputs[2] = {};
  // The tensors wrap the job's buffers without copying, so they are made once and each Run sees
  // what analyse_segment last wrote.
  check(ort->CreateTensorWithDataAsOrtValue(memory, job->wave, 2 * L * sizeof(float), wave_shape,
                                            3, kOrtFloat, &inputs[0]));
  check(ort->CreateTensorWithDataAsOrtValue(memory, job->spectrum, 4 * kBins * T * sizeof(float),
                                            spec_shape, 4, kOrtFloat, &inputs[1]));
  const int64_t spectral_shape[5] = {1, kSources, 4, kBins, T};
  const int64_t temporal_shape[4] = {1, kSources, 2, L};

  for (long n = 0; n < segments; n++) {
    const long start = n * S;
    const long valid = frames - start < L ? frames - start : L;
    analyse_segment(job, samples, start, valid);
    // Null entries ask the runtime to allocate the outputs. The data pointers taken below die with
    // ReleaseValue, so synthesis has to come first.
    ort_value* outputs[2] = {};
    check(ort->Run(s.session, nullptr, s.input_names, inputs, 2, s.output_names, 2, outputs));
    check_output(outputs[0], spectral_shape, 5);
    check_output(outputs[1], temporal_shape, 4);
    void* spectral = nullptr;
    void* temporal = nullptr;
    check(ort->GetTensorMutableData(outputs[0], &spectral));
    check(ort->GetTensorMutableData(outputs[1], &temporal));
    synthesise_segment(job, static_cast<const float*>(spectral), static_cast<const float*>(temporal),
                       valid);
    ort->ReleaseValue(outputs[0]);
    ort->ReleaseValue(outputs[1]);
    // The flushes add up to frames, the count already written in the file headers: in the example
    // above 3072 + 3072 + 3856 = 10000.
    flush_finished(job, n == segments - 1 ? valid : S);
    stemcut_progress(n + 1, segments);
  }

  ort->ReleaseValue(inputs[0]);
  ort->ReleaseValue(inputs[1]);
  ort->ReleaseMemoryInfo(memory);
  for (int i = 0; i < 2; i++) {
    check(ort->AllocatorFree(s.allocator, s.input_names[i]));
    check(ort->AllocatorFree(s.allocator, s.output_names[i]));
  }
  ort->ReleaseSession(s.session);
  ort->ReleaseSessionOptions(s.options);
  ort->ReleaseEnv(s.env);
  free_job(job);
  free(job);
}
