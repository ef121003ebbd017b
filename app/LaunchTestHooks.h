#pragma once

#include <chrono>

class AppDelegate;

// What the end-to-end tests may change in the launch of a test build of the program; a build
// without the tests changes nothing.
namespace LaunchTestHooks {

// How long the library's opening is held up, as a large library's load on a slow machine holds it
// up: QUILLERY_TEST_LIBRARY_OPEN_DELAY_MS in a test build, else none.
std::chrono::milliseconds libraryOpenDelay();

// What the main window's snippet list shows as the program quits, on the launch diagnostics
// channel in a test build: the search field's text and the titles of the listed snippets. A build
// without the tests says nothing.
void reportSnippetListAtQuit(const AppDelegate& delegate);

} // namespace LaunchTestHooks
