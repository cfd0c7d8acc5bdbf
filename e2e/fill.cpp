// e2e_fill: adds many records to a data folder through the table layer, in a process of its own,
// so that a journey can try the programs on a large list without typing every entry.
//
//   e2e_fill FOLDER todos COUNT     COUNT to-dos "Filled to-do number N", priorities 1 to 5
//
// The records are added in one transaction beside any program that has the folder open. Exit
// code 0, or 2 with a message on stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datalib/files.h"
#include "datalib/records.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[2]) != "todos") {
    std::fprintf(stderr, "usage: e2e_fill FOLDER todos COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  if (count <= 0) {
    std::fprintf(stderr, "e2e_fill: COUNT must be a number above 0: %s\n", argv[3]);
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "e2e_fill: no folder %s\n", argv[1]);
    return 2;
  }
  ov::db::File& todo = ov::files::TODO;
  if (ov::rt::Err e = todo.open(ov::db::kSharedReadWrite); e != ov::rt::Err::None) {
    std::fprintf(stderr, "e2e_fill: the to-do file does not open: error %d\n", static_cast<int>(e));
    return 2;
  }
  if (ov::rt::Err e = ov::db::LOGOUT(10, {&todo}); e != ov::rt::Err::None) {
    std::fprintf(stderr, "e2e_fill: no transaction: error %d\n", static_cast<int>(e));
    return 2;
  }
  for (int i = 1; i <= count; ++i) {
    todo.clear();
    ov::files::TDO.ToDo = "Filled to-do number " + std::to_string(i);
    ov::files::TDO.Priority = static_cast<uint8_t>(i % 5 + 1);
    if (ov::rt::Err e = todo.add(); e != ov::rt::Err::None) {
      std::fprintf(stderr, "e2e_fill: to-do %d not added: error %d\n", i, static_cast<int>(e));
      return 2;
    }
  }
  if (ov::rt::Err e = ov::db::COMMIT(); e != ov::rt::Err::None) {
    std::fprintf(stderr, "e2e_fill: the transaction did not commit: error %d\n", static_cast<int>(e));
    return 2;
  }
  (void)todo.close();
  return 0;
}
