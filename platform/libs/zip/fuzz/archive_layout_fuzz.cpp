// Feeds arbitrary bytes to the layout reader as an archive file: its inspection, the joining of a
// self-extracting archive into a plain zip, and the writers of a stub and of volumes that read
// the file as a plain zip.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/libs/zip/archive_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/ov_layout_fuzz_" + std::to_string(getpid());
  const std::string path = base + ".zip", joined = base + "-joined.zip", sfx = base + ".exe", split = base + "-v.zip";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Any result will do; none of them may crash or read outside what the file holds.
  ov::zip::detail::ArchiveLayout layout;
  if (ov::zip::detail::inspectArchive(path, layout) == 0 && layout.kind != ov::zip::detail::ArchiveLayout::Split) {
    std::string stub;
    (void)ov::zip::detail::joinArchive(path, layout, joined, &stub);
  }
  (void)ov::zip::detail::writeSelfExtracting(path, "#!/bin/sh\nexit 0\n", sfx);
  (void)ov::zip::detail::writeVolumes(path, split, 65536);
  for (const std::string& p : {joined, sfx, split}) (void)std::remove(p.c_str());
  ov::zip::detail::removeVolumes(split);
  return 0;
}
