// The note as a Wayland layer surface (wlr-layer-shell, through LayerShellQt):
// the one way a Wayland client can say where on the screen its window goes
// and keep it above the others.

#include "platform/desktop.h"

#include <LayerShellQt/Window>
#include <QDeadlineTimer>
#include <QMargins>
#include <QWindow>

#include <wayland-client.h>

#include <poll.h>

#include <cstring>

namespace platform {

namespace {

// Asking the compositor what it offers must not hold up a note for long.
constexpr int compositorAnswerBoundMs = 2000;

bool layerSurface = false;

// Waits for the compositor to have answered everything asked so far.
bool roundTripWithin(wl_display *display, int boundMs)
{
    bool answered = false;
    wl_callback *callback = wl_display_sync(display);
    static const wl_callback_listener onDone
        = { [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; } };
    wl_callback_add_listener(callback, &onDone, &answered);
    const QDeadlineTimer deadline(boundMs);
    while (!answered) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                break;
            continue;
        }
        wl_display_flush(display);
        pollfd readable { wl_display_get_fd(display), POLLIN, 0 };
        if (::poll(&readable, 1, int(qMax<qint64>(0, deadline.remainingTime()))) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    wl_callback_destroy(callback);
    return answered;
}

bool compositorOffersLayerShell()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    static const wl_registry_listener onGlobal = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry_add_listener(registry, &onGlobal, &offered);
    const bool answered = roundTripWithin(display, compositorAnswerBoundMs);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && offered;
}

} // namespace

bool chooseLayerSurfaceForNote()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty() && !chosen.startsWith("wayland"))
        return false;
    if (!compositorOffersLayerShell())
        return false;
    if (chosen.isEmpty())
        qputenv("QT_QPA_PLATFORM", "wayland");
    layerSurface = true;
    return true;
}

bool noteIsLayerSurface()
{
    return layerSurface;
}

void placeLayerSurface(QWindow *window, int fromRight, int fromBottom, bool overlay)
{
    if (!window)
        return;
    LayerShellQt::Window *surface = LayerShellQt::Window::get(window);
    surface->setScope(QStringLiteral("corvane-note"));
    surface->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorBottom)
        | LayerShellQt::Window::AnchorRight);
    // No exclusive zone: the note keeps clear of panels and takes no room
    // from other windows.
    surface->setExclusiveZone(0);
    surface->setMargins(QMargins(0, 0, fromRight, fromBottom));
    surface->setLayer(overlay ? LayerShellQt::Window::LayerOverlay : LayerShellQt::Window::LayerTop);
    surface->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityOnDemand);
}

} // namespace platform
