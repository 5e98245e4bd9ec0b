#pragma once

// What the user is told when the page's process had to end: at the next
// start when a close ended it (its last changes may be missing), and at once
// when it ends on every load.

#include <gtk/gtk.h>

#include <functional>

#include "app/app.hpp"

namespace brivanta::platform {

// The close ended the page's process: notes it in the per-user folder for the
// next start.
void note_page_ended_at_close(const App& app);
// Whether the last close ended the page's process; the note is removed, so
// that the next start says it once.
bool take_page_ended_note(const App& app);

// A dialog over the blank window, in the stored language: the page ended on
// every load and is not loaded again; the catalog is as last stored, in its
// file. `on_closed` runs once the dialog is closed.
void show_page_keeps_ending(const App& app, GtkWindow* window, std::function<void()> on_closed);

}  // namespace brivanta::platform
