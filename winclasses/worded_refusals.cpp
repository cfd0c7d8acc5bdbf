/*
 * Puts an error class in front of a file manager: notify-level reports become a message box in the
 * caller's words, and the other levels go straight to the global error manager.
 */
#include "winclasses/worded_refusals.h"

#include <memory>
#include <vector>

#include "platform/ui/host.h"

namespace ov::winclasses {
namespace {

class WordedErrors : public db::ErrorClass {
 public:
  WordedErrors(std::string title, RefusalWords words) : m_title(std::move(title)), m_words(std::move(words)) {}

 protected:
  db::Level TakeBenign(const db::ErrorReport& r) override { return pass(r); }
  db::Level TakeUser(const db::ErrorReport& r) override { return pass(r); }
  db::Level TakeProgram(const db::ErrorReport& r) override { return pass(r); }
  db::Level TakeFatal(const db::ErrorReport& r) override { return pass(r); }
  db::Level TakeNotify(const db::ErrorReport& r) override {
    // An unset function and an empty answer end alike: the report is passed on and no box is shown
    // here.
    const std::string said = m_words ? m_words(r.id) : std::string();
    if (said.empty()) return pass(r);
    (void)ui::MESSAGE(said, m_title, ui::Icon::Exclamation);
    // The level goes back unchanged, though the global manager never saw this report.
    return r.level;
  }

 private:
  // The program's error manager, as it is when the report comes.
  static db::Level pass(const db::ErrorReport& r) { return db::globalErrors().Report(r); }

  std::string m_title;
  RefusalWords m_words;
};

}  // namespace

void wordRefusals(db::FileManager& manager, std::string title, RefusalWords words) {
  // Never deleted, so the raw pointers given to setErrors stay valid even during static
  // destruction.
  static auto* installed = new std::vector<std::pair<db::FileManager*, std::unique_ptr<WordedErrors>>>;
  for (const auto& [m, e] : *installed)
    if (m == &manager) return;
  auto errors = std::make_unique<WordedErrors>(std::move(title), std::move(words));
  manager.setErrors(errors.get());
  // Moving the unique_ptr, now or when the vector grows, leaves the error object at its address.
  installed->emplace_back(&manager, std::move(errors));
}

}  // namespace ov::winclasses
