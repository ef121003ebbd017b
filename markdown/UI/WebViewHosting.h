#pragma once

class QWidget;

// What a top-level window needs to show web views (the Markdown preview, the page a Markdown
// fragment is printed from) without changes the user would see.
//
// The engine draws a page through a child widget that the window composites with OpenGL. A window
// made for plain widgets has a native window that cannot do that: the first web view makes the
// toolkit destroy it and make another, which leaves the window black while the new one starts,
// gives it a new native id and makes the window manager forget its state (a zoomed window, once
// unzoomed, kept the screen's size). A window readied before it is first shown is made able to
// composite from the start, so adding a web view replaces nothing.
namespace webviewhosting {

// The drawing the engine's view will use, chosen once before the first view or window needs it:
// with the engine's GPU use switched off (virtual displays, remote sessions) the view draws in
// software as well, or it stays blank.
void chooseRenderingBackend();

// Whether web views draw through OpenGL here (not when they draw in software, nor on a platform
// without OpenGL): only then does a window need readying.
bool webViewsNeedOpenGL();

// Readies the window (call it before the window is first shown); nothing when web views need no
// OpenGL. A window readied once stays ready.
void prepareWindow(QWidget* window);
bool isWindowPrepared(const QWidget* window);

} // namespace webviewhosting
