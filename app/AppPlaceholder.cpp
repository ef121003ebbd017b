// The application shell grows here; the static library needs one source until then.
namespace app_placeholder {
int unused = 0;
}
