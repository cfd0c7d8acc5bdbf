// The locale's paper: A4 where LC_PAPER (through LC_ALL and LANG as the C library orders them)
// names a locale of A4 paper, Letter in the C locale and where the locale is unknown.
#include "platform/rt/paper.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ov::rt {
namespace {

bool haveLocale(const char* name) {
  locale_t l = ::newlocale(LC_PAPER_MASK, name, static_cast<locale_t>(nullptr));
  if (l) ::freelocale(l);
  return l != nullptr;
}

// Sets the three variables for its lifetime and puts back what was there.
class Env {
 public:
  Env(const char* all, const char* paper, const char* lang) {
    set("LC_ALL", all);
    set("LC_PAPER", paper);
    set("LANG", lang);
  }
  ~Env() {
    for (auto& [name, value] : m_saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

 private:
  void set(const char* name, const char* value) {
    const char* was = std::getenv(name);
    m_saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(Paper, FollowsTheLocalesPaper) {
  if (!haveLocale("de_DE.UTF-8") || !haveLocale("en_GB.UTF-8"))
    GTEST_SKIP() << "the locales de_DE.UTF-8 and en_GB.UTF-8 are not generated (scripts/setup.sh does it)";
  struct Case {
    const char* name;
    const char *all, *paper, *lang;
    const char* want;
  };
  const Case kCases[] = {
      {"nothing set", nullptr, nullptr, nullptr, "Letter"},
      {"C", nullptr, nullptr, "C", "Letter"},
      {"C.UTF-8", nullptr, nullptr, "C.UTF-8", "Letter"},
      {"LC_PAPER German", nullptr, "de_DE.UTF-8", "C", "A4"},
      {"LANG British", nullptr, nullptr, "en_GB.UTF-8", "A4"},
      {"LC_PAPER C over a German LANG", nullptr, "C", "de_DE.UTF-8", "Letter"},
      {"LC_ALL C over LC_PAPER German", "C", "de_DE.UTF-8", nullptr, "Letter"},
      {"LC_ALL German", "de_DE.UTF-8", nullptr, nullptr, "A4"},
      {"a locale the system lacks", nullptr, "xx_YY.UTF-8", nullptr, "Letter"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Env env(c.all, c.paper, c.lang);
    EXPECT_EQ(localePaper().name, c.want);
  }
}

TEST(Paper, SizesInThousandthsOfAnInch) {
  EXPECT_EQ(a4Paper().width, 8268);  // 210 mm
  EXPECT_EQ(a4Paper().height, 11693);  // 297 mm
  EXPECT_EQ(letterPaper().width, 8500);
  EXPECT_EQ(letterPaper().height, 11000);
  EXPECT_EQ(paperOfMillimetres(216, 279).name, "Letter") << "a locale's Letter, rounded to millimetres";
  const Paper odd = paperOfMillimetres(100, 150);
  EXPECT_EQ(odd.name, "");
  EXPECT_EQ(odd.width, 3937);
  EXPECT_EQ(odd.height, 5906);
}

}  // namespace
}  // namespace ov::rt
