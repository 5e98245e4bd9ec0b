// The refusals of a start whose per-user root another program holds, or whose
// lock cannot be had: a line on the standard error stream, and a dialog in
// the stored language for a person at the display.

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/instance_lock.hpp"
#include "platform/stored_language.hpp"

namespace brivanta::platform {

namespace {

// The two texts of one dialog, already in the reader's language: the headline becomes the primary
// text, the detail the smaller text below it.
struct Refusal {
    std::string headline;
    std::string detail;
};

// Shows the refusal and returns when the dialog is closed.
void show_refusal(const Refusal& refusal, bool spanish) {
    // The texts go through "%s" because they can contain a folder's path, and a percent sign in it
    // would otherwise be read as a format directive. The dialog has no parent, as no window is
    // passed in.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               refusal.headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", refusal.detail.c_str());
    // The button is added by hand, with the dialog created without any, so that its label follows
    // the stored preference and not the language GTK runs in.
    gtk_dialog_add_button(GTK_DIALOG(dialog), spanish ? "Cerrar" : "Close", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "brivanta");
    // Runs a nested main loop until the person responds or closes the dialog. It does not destroy
    // the widget on a response, hence the explicit call after it.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

void report_root_held_elsewhere(const App& app, const std::filesystem::path& root, bool with_dialog) {
    std::fprintf(stderr,
                 "brivanta is already open on this catalog. Another brivanta window, started from another session "
                 "or user login, is using %s. Close that window first, then start brivanta again.\n",
                 root.c_str());
    // The line above is written in either case, so a start without a display still says why it
    // ends. Past this point GTK must be initialised.
    if (!with_dialog) return;
    const bool spanish = prefers_spanish(app);
    show_refusal(spanish
                     ? Refusal{"brivanta ya está abierto con este catálogo",
                               "Otra ventana de brivanta, abierta desde otra sesión o cuenta de usuario, está usando " +
                                   root.string() + ". Ciérrala primero y vuelve a abrir brivanta."}
                     : Refusal{"brivanta is already open on this catalog",
                               "Another brivanta window, started from another session or user login, is using " +
                                   root.string() + ". Close that window first, then start brivanta again."},
                 spanish);
}

void report_root_lock_refused(const App& app, const std::filesystem::path& root, const InstanceLock& lock,
                              bool with_dialog) {
    // The lock's reason already holds the file's path and the English explanation, so it serves
    // this line as it is. The dialog below puts the same facts together again from the problem and
    // the file, because the reason cannot be translated.
    std::fprintf(stderr,
                 "brivanta cannot lock its catalog folder %s, so it does not start: another window could write the "
                 "same catalog. The lock file cannot be used (%s). Remove it, then start brivanta again.\n",
                 root.c_str(), lock.reason().c_str());
    if (!with_dialog) return;
    const bool spanish = prefers_spanish(app);
    // The operating system's own words stay as it gives them.
    std::string why = lock.file().string() + ": ";
    // For a folder in the lock file's place, a Spanish reader gets the path followed by ": es una
    // carpeta". The default case assigns instead of appending: the reason begins with the path
    // already, and appending would show it twice.
    switch (lock.problem()) {
    case InstanceLock::Problem::symbolic_link:
        why += spanish ? "es un enlace simbólico" : "it is a symbolic link";
        break;
    case InstanceLock::Problem::folder: why += spanish ? "es una carpeta" : "it is a folder"; break;
    case InstanceLock::Problem::not_a_file:
        why += spanish ? "no es un archivo normal" : "it is not a regular file";
        break;
    default: why = lock.reason(); break;
    }
    // The explanation lands inside the parentheses of the detail, so it carries no full stop of
    // its own.
    show_refusal(spanish ? Refusal{"brivanta no puede bloquear su carpeta de catálogo",
                                   "No se puede usar el archivo de bloqueo (" + why +
                                       "), y sin él otra ventana podría escribir el mismo catálogo. Elimínalo y "
                                       "vuelve a abrir brivanta."}
                         : Refusal{"brivanta cannot lock its catalog folder",
                                   "The lock file cannot be used (" + why +
                                       "), and without it another window could write the same catalog. Remove it, "
                                       "then start brivanta again."},
                 spanish);
}

}  // namespace brivanta::platform
