// ComposeMessage: the mail sender's compose window. A message handed over without a subject or
// without recipients opens it: the user completes To, Cc, Bcc, the subject and the text and
// sends it, or cancels. The attachments are shown and go with the message as they are.
#pragma once

#include "platform/libs/mapi/simple_mapi.h"

namespace ov::mapisend {

// Shows `message` in the compose window; true with the message as the user sends it, false when
// the user cancelled (Cancel or the window closed).
bool ComposeMessage(mapi::MapiMessage& message);

// Installs ComposeMessage as the compose dialog of the mail client, for a run somebody watches.
void installComposeWindow();

}  // namespace ov::mapisend
