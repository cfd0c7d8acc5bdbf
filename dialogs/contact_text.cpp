/*
 * Builds the strings a contact is shown or sent as, each worked out from a ContactRec or plain
 * arguments, with no state kept between calls. Optional parts bring their own punctuation, so a
 * blank company leaves no empty brackets. Texts with a width limit are cut as their last step. The
 * reminder's description takes its phone part from contactPhoneText, so that part may have been
 * cut once already.
 */
#include "dialogs/contact_text.h"

#include <string_view>

#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::dialogs {

namespace {

constexpr size_t kNameAndCompanyWidth = 100;
constexpr size_t kPhoneTextWidth = 128;
constexpr size_t kDescriptionWidth = decltype(files::ScheduleRec::Description)::size();
// What ends a description shortened to its field, so that the cut shows.
constexpr std::string_view kShortened = "...";
constexpr size_t kMessageWidth = decltype(files::ScheduleRec::Message)::size();
// The reminder's closing tag at its longest.
constexpr std::string_view kLongestTag = "\r\n[CONTACT -2147483648]\r\n";
// Hundredths of a second in an hour: 60 * 60 * 100.
constexpr int32_t kHour = 360000;

}  // namespace

std::string cutText(std::string_view s, size_t width) { return std::string(s.substr(0, rt::utf8CutLength(s, width))); }

std::string contactNameAndCompany(const files::ContactRec& c) {
  std::string text = c.LastName.str();
  if (!c.FirstName.isBlank()) text += ", " + c.FirstName.str();
  if (!c.Company.isBlank()) text += " (" + c.Company.str() + ")";
  return cutText(text, kNameAndCompanyWidth);
}

std::string contactClipboardText(const files::ContactRec& c) {
  std::string text;
  const auto line = [&text](std::string_view s) {
    text += s;
    text += "\r\n";
  };
  // A label alone keeps no trailing blank: "Fax:".
  const auto labelled = [&line](std::string_view label, std::string value) {
    line(value.empty() ? std::string(label) : std::string(label) + " " + value);
  };
  line(c.LastName.str());
  line(c.FirstName.str());
  line(c.AddressLine1.str());
  line(c.AddressLine2.str());
  line(c.AddressLine3.str());
  line(c.PostalCode.str());
  labelled("Work Phone:", c.WorkDayPhone.str());
  labelled("Home Phone:", c.HomeEveningPhone.str());
  labelled("Fax:", c.Fax.str());
  labelled("Other Phone:", c.OtherPhone.str());
  labelled("Email:", c.Email.str());
  labelled("Web Site:", c.WebSite.str());
  labelled("Category:", c.ContactCategory.str());
  return text;
}

std::string contactPhoneText(const files::ContactRec& c) {
  const std::string field = c.DefaultContact.str();
  std::string text;
  // The match is exact. A chosen field that is blank gives an empty text and does not fall back to
  // the form with both numbers.
  if (field == "Business")
    text = c.WorkDayPhone.str();
  else if (field == "Home")
    text = c.HomeEveningPhone.str();
  else if (field == "Other")
    text = c.OtherPhone.str();
  else if (field == "Fax")
    text = c.Fax.str();
  else if (field == "E-mail")
    text = c.Email.str();
  else
    text = "Bus:" + c.WorkDayPhone.str() + "/Res:" + c.HomeEveningPhone.str();
  return cutText(text, kPhoneTextWidth);
}

std::string contactReminderDescription(const files::ContactRec& c) {
  std::string text = c.FirstName.str() + " " + c.LastName.str();
  if (!c.Company.isBlank()) text += ", " + c.Company.str();
  text += " - " + contactPhoneText(c);
  // With no first name the joining blank comes first: " Lee - ..." becomes "Lee - ...".
  const size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  if (text.size() <= kDescriptionWidth) return text;
  // A text of exactly 40 bytes was returned whole above. A longer one keeps up to 37 bytes, and
  // the three dots bring it to 40 at most.
  return cutText(text, kDescriptionWidth - kShortened.size()) + std::string(kShortened);
}

// The longest tag is 25 bytes, which leaves 4096 - 25 = 4071 for the text.
size_t contactReminderTextRoom() { return kMessageWidth - kLongestTag.size(); }

std::string contactReminderMessage(std::string_view text, int32_t clientId) {
  return cutText(rt::CLIP(text) + "\r\n[CONTACT " + std::to_string(clientId) + "]\r\n", kMessageWidth);
}

// Integer division drops the minutes: 14:35 is 5250001, 5250001 / 360000 is 14, and 14 * 360000 +
// 1 = 5040001 is 14:00.
int32_t reminderHour(int32_t clock) { return clock / kHour * kHour + 1; }

}  // namespace ov::dialogs
