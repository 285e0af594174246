#include "ui/drm_next.h"

const overlay_drm& drm_next(void (*find)(overlay_drm& next)) {
  // a static's first use runs once, and every other caller waits for it
  static const overlay_drm next = [find] {
    overlay_drm found{};
    find(found);
    overlay_use_drm(found);
    return found;
  }();
  return next;
}
