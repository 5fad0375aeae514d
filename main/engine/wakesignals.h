#pragma once

// What the desktop says that changes how long the worker should wait: the
// network's state and the machine waking from sleep. The engine knows no
// desktop; the window hears NetworkManager and logind and passes their news
// on through this.

enum class NetworkState {
    // Nothing reports the network's state on this machine.
    Unknown,
    Offline,
    Online,
};

class WakeSignals {
public:
    virtual ~WakeSignals() = default;
    // The network's state as the desktop reports it now; from any thread.
    virtual void networkStateChanged(NetworkState state) = 0;
    // The machine has just woken from sleep; from any thread.
    virtual void machineWoke() = 0;
};
