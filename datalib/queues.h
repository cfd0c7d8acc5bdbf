// The data library's process-wide queues: TOKENQ, the answers given to template tokens, and
// VARQ, the script variables. Both start empty when the library is loaded, live for the whole
// run and are freed when it is unloaded; neither has a lock (their users run on the frame's
// thread).
#pragma once

#include <string>

#include "platform/rt/fixed_string.h"
#include "platform/rt/queue.h"

namespace ov::files {

// TQ: one answer to a template token, kept by its upper-cased prompt. Prompt and answer are kept
// whole: two prompts that differ anywhere ask twice, and a long answer (a path) is given whole.
struct TokenEntry {
  rt::String<10> KEY;
  std::string PROMPT;
  std::string VALUE;
};

// VAR: one script variable; the name is upper case and the key. Name and value are kept whole:
// two names that differ anywhere are two variables.
struct VarEntry {
  std::string NAME;
  std::string STRINGVALUE;
  double VALUE{};  // the numeric value of the text, to 2 places
};

extern rt::Queue<TokenEntry> TOKENQ;
extern rt::Queue<VarEntry> VARQ;

// Their key orders: TQ:PROMPT and VAR:NAME (trailing blanks do not count).
extern const rt::QueueOrder<TokenEntry> TQ_ByPrompt;
extern const rt::QueueOrder<VarEntry> VAR_ByName;

}  // namespace ov::files
