// Installs the event layer's MFS_ACTIVE announcement as the file system's
// MfsFsInitializedHook. The reference is weak so programs and tests built
// without the file system still link; then there is nothing to install.
void EvtAnnounceMfsActive();

extern void (*MfsFsInitializedHook)() __attribute__((weak));

namespace {

struct InstallMfsHook {
  InstallMfsHook() {
    if (&MfsFsInitializedHook != nullptr) MfsFsInitializedHook = EvtAnnounceMfsActive;
  }
} installMfsHookG;

}  // namespace
