/*
 * Carries one fact across a restart, that a close ended the page's process, and tells the user
 * when the page keeps ending. The fact is the mere existence of an empty file under the
 * application data root: one function writes it, another looks for it and removes it. Failures
 * there are at most logged. The dialog is independent of that note; its function returns once it
 * is shown, and the closing is reported through the callback.
 */
#include "platform/page_process_end.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include "catalog_db/open.hpp"
#include "common/file_io.hpp"
#include "platform/reload_budget.hpp"
#include "platform/stored_language.hpp"

namespace brivanta::platform {

namespace {

Result<std::filesystem::path> note_path(const App& app) {
    auto root = catalog_db::resolve_app_data_root(app);
    if (!root) return std::unexpected(root.error());
    return *root / "page-ended-at-close";
}

}  // namespace

void note_page_ended_at_close(const App& app) {
    auto path = note_path(app);
    Status written = path ? files::write_file(*path, "") : Status(std::unexpected(path.error()));
    if (!written)
        g_warning("the next start cannot be told that the page was ended: %s", written.error().message().c_str());
}

bool take_page_ended_note(const App& app) {
    auto path = note_path(app);
    if (!path || !files::exists(*path)) return false;
    std::error_code error;
    // A failed removal still counts as a note found, so a file left behind is reported again at
    // the next start.
    if (!std::filesystem::remove(*path, error))
        g_warning("the note that the page was ended cannot be removed: %s", error.message().c_str());
    return true;
}

void show_page_keeps_ending(const App& app, GtkWindow* window, std::function<void()> on_closed) {
    auto catalog = catalog_db::catalog_db_path(app);
    const std::string where = catalog ? catalog_db::path_text(*catalog) : std::string("?");
    // Each reload follows one end, and the last end gets none: 3 reloads would mean 4 ends.
    const int times = ReloadBudget::reloads_per_span + 1;
    std::fprintf(stderr,
                 "brivanta's window stopped unexpectedly %d times within a minute and is not loaded again. The "
                 "catalog is as it was last saved, in %s.\n",
                 times, where.c_str());
    const bool spanish = prefers_spanish(app);
    const std::string headline =
        spanish ? "La ventana se sigue deteniendo de forma inesperada" : "The window keeps stopping unexpectedly";
    const std::string detail =
        spanish ? "Se detuvo " + std::to_string(times) +
                      " veces en un minuto, así que ya no se vuelve a cargar. Tu catálogo está como se guardó por "
                      "última vez, en " +
                      where + ". Cierra brivanta y vuelve a abrirlo."
                : "It stopped " + std::to_string(times) +
                      " times within a minute, so it is not loaded again. Your catalog is as it was last saved, in " +
                      where + ". Close brivanta and start it again.";
    GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", headline.c_str());
    // Passed through "%s" because the path inside may hold a percent sign.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), spanish ? "Cerrar" : "Close", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "brivanta");
    auto* closed = new std::function<void()>(std::move(on_closed));
    // The connection owns the heap copy and frees it even if the dialog is destroyed with its
    // parent; without a response, the callback does not run.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
            // Copied first: destroying the dialog disconnects this handler, whose closure owns the
            // function.
            const std::function<void()> then = *static_cast<std::function<void()>*>(data);
            gtk_widget_destroy(GTK_WIDGET(self));
            if (then) then();
        }),
        closed, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
    gtk_widget_show_all(dialog);
}

}  // namespace brivanta::platform
