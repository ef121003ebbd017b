// The web view's needs, met before the test program makes its application object: no GPU and no
// sandbox (tests run as root, without a display), the shared-support folder of this build, and
// an AddressSanitizer that tolerates the engine's mismatched new/delete pairs.

#include <QCoreApplication>
#include <QtGlobal>

extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {
const bool environmentReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A test that runs itself on a display of its own asks for the engine's GPU use.
    if (!qEnvironmentVariableIsSet("QUILLERY_TEST_ON_DISPLAY"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    qputenv("QUILLERY_SHARE_DIR", QUILLERY_TEST_SHARE_DIR);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace
