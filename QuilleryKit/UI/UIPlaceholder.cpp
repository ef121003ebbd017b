/*
 * Holds nothing but an integer that nothing here reads.
 */
namespace quillerykit_ui_placeholder {
int unused = 0;
}
