#pragma once

// The language of the back end's own words (dialogs shown outside the page),
// as the user chose it in the stored preferences.

#include "app/app.hpp"

namespace brivanta::platform {

// Whether the user chose Spanish, read from the stored preferences without
// changing anything in the folder (loading them may repair files).
bool prefers_spanish(const App& app);

}  // namespace brivanta::platform
