#pragma once

// The ten account commands. Each rejects with its plain message (no command
// name, no stack trace): "no_session", "token_family_revoked", "cannot
// decode refreshed token claims" or the unchanged text of the step that
// failed.

namespace brivanta::commands {
class CommandTable;
}

namespace brivanta::auth {

class CallbackServerSlot;

// Starting and cancelling a sign-in go through `slot`, which must outlive
// the table's use.
void register_auth_commands(commands::CommandTable& table, CallbackServerSlot& slot);

}  // namespace brivanta::auth
