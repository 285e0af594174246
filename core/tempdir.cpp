/*
 * Chooses at start-up which folder the temporary project lives in, and keeps the mod's own paths
 * in step with the stock program's. Each check that fails leaves both on the stock folder. The
 * path getters give the final answer only after tempdir_init has run.
 */
#include "core/tempdir.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"

namespace {

constexpr char kOurFolder[] = "/data/BrakkenTemps";
constexpr char kStockLiteral[] = "TempProjects/Temp-Project.xpj";  // 30 bytes with its zero
constexpr char kOurLiteral[] = "BrakkenTemps/Temp-Project.xpj";
// Length of "TempProjects" and of "BrakkenTemps": only the folder name is replaced, and the rest
// of each path stays.
constexpr size_t kFolderLen = 12;
static_assert(sizeof kStockLiteral == 30 && sizeof kOurLiteral == sizeof kStockLiteral);

// Switched by the constructor before any module reads them.
constinit char xpj_path[64] = "/data/TempProjects/Temp-Project.xpj";
constinit char orig_data_path[64] = "/data/TempProjects/original_project_data.txt";
constinit char data_folder_path[64] = "/data/TempProjects/Temp-Project_[ProjectData]";

// Offset 6 steps over "/data/" in each path.
void use_our_folder() {
  memcpy(xpj_path + 6, kOurLiteral, kFolderLen);
  memcpy(orig_data_path + 6, kOurLiteral, kFolderLen);
  memcpy(data_folder_path + 6, kOurLiteral, kFolderLen);
}

int protect_range(uintptr_t start, size_t len, int prot) {
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // mprotect needs a page-aligned start, so the length grows by what is cut off: with 0x1000
  // pages, start 0x1ff0 and length 30 become 0x1000 and 0x100e, which covers both pages touched.
  uintptr_t first = start & ~(page - 1);
  return mprotect(reinterpret_cast<void*>(first), start + len - first, prot);
}

}  // namespace

const char* tempdir_xpj() { return xpj_path; }
const char* tempdir_orig_data() { return orig_data_path; }
const char* tempdir_data_folder() { return data_folder_path; }

void tempdir_init(uintptr_t base) {
  const char* keep = getenv("BRAKMOD_STOCKTEMP");
  if (keep && keep[0] == '1') {
    bkn_log("tempdir: BRAKMOD_STOCKTEMP=1, stock folder\n");
    return;
  }
  struct stat st;
  // The folder is not created here; it must already exist.
  if (stat(kOurFolder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    bkn_log("tempdir: no %s, stock folder\n", kOurFolder);
    return;
  }
  auto* literal = reinterpret_cast<char*>(stock_addr(base, SYM_stock_temp_project_literal));
  if (memcmp(literal, kOurLiteral, sizeof kOurLiteral) == 0) {
    use_our_folder();
    bkn_log("tempdir: already patched\n");
    return;
  }
  if (memcmp(literal, kStockLiteral, sizeof kStockLiteral) != 0) {
    bkn_log("tempdir: literal not as stock, not patched: stock folder\n");
    return;
  }
  // PROT_EXEC stays on so that any code sharing the page can still run during the write.
  if (protect_range(uintptr_t(literal), sizeof kStockLiteral, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    bkn_log("tempdir: mprotect failed: stock folder\n");
    return;
  }
  memcpy(literal, kOurLiteral, kFolderLen);
  protect_range(uintptr_t(literal), sizeof kStockLiteral, PROT_READ | PROT_EXEC);
  // Switched only once the literal is rewritten, so the modules and the stock program name the
  // same folder.
  use_our_folder();
  bkn_log("tempdir: Temp project in %s\n", kOurFolder);
}
