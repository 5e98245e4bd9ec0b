#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_io.hpp"
#include "common/json.hpp"
#include "preferences/preferences_file.hpp"

namespace brivanta::platform {

InstanceLock InstanceLock::take(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const std::filesystem::path file = root / "instance.lock";
    // Close-on-exec: a launched browser or helper must not inherit the lock
    // and hold the root after this program has ended.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        // A read-only folder: the catalog opens read-only and nothing can be
        // overwritten, so the program runs without the lock.
        return InstanceLock(Outcome::unavailable, UniqueFd(), file.string() + ": " + files::os_error_text(errno));
    }
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return InstanceLock(Outcome::held, std::move(fd), {});
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return InstanceLock(Outcome::held_elsewhere, UniqueFd(), {});
        return InstanceLock(Outcome::unavailable, UniqueFd(), file.string() + ": " + files::os_error_text(errno));
    }
}

namespace {

// Whether the user chose Spanish, read from the stored preferences without
// changing anything in the folder (loading them may repair files).
bool prefers_spanish(const App& app) {
    auto paths = preferences::preferences_file_paths(app);
    if (!paths) return false;
    for (const std::filesystem::path& file : {paths->json, paths->bak}) {
        auto text = files::read_file(file);
        if (!text) continue;
        auto value = json::parse(*text);
        if (!value) return false;
        auto stored = preferences::read_preferences_input(*value);
        if (!stored || !stored->language) return false;
        return preferences::normalize_language(*stored->language) == "es_mx";
    }
    return false;
}

}  // namespace

void report_root_held_elsewhere(const App& app, const std::filesystem::path& root, bool with_dialog) {
    std::fprintf(stderr,
                 "brivanta is already open on this catalog. Another brivanta window, started from another session "
                 "or user login, is using %s. Close that window first, then start brivanta again.\n",
                 root.c_str());
    if (!with_dialog) return;
    const bool spanish = prefers_spanish(app);
    const std::string headline =
        spanish ? "brivanta ya está abierto con este catálogo" : "brivanta is already open on this catalog";
    const std::string detail =
        spanish ? "Otra ventana de brivanta, abierta desde otra sesión o cuenta de usuario, está usando " +
                      root.string() + ". Ciérrala primero y vuelve a abrir brivanta."
                : "Another brivanta window, started from another session or user login, is using " + root.string() +
                      ". Close that window first, then start brivanta again.";
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), spanish ? "Cerrar" : "Close", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "brivanta");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace brivanta::platform
