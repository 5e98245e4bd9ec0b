#pragma once

// The eight reminder commands. Each opens its own connection, migrates, does
// all its work and reads its answer in one deferred transaction, and commits;
// a failure rolls everything back and rejects with the command error text.

#include "bridge/command.hpp"

namespace brivanta::reminders {

bridge::Reply notifications_load_today(bridge::CommandCall& call);
bridge::Reply notifications_bootstrap_session(bridge::CommandCall& call);
bridge::Reply notifications_mark_attended(bridge::CommandCall& call);
bridge::Reply notifications_mark_many_attended(bridge::CommandCall& call);
bridge::Reply notifications_delete_event(bridge::CommandCall& call);
bridge::Reply notifications_delete_many(bridge::CommandCall& call);
bridge::Reply notifications_delete_all(bridge::CommandCall& call);
bridge::Reply notifications_record_delivery(bridge::CommandCall& call);

}  // namespace brivanta::reminders
