#pragma once

// NetworkManager and logind as the program meets them on the system bus,
// played on a private bus (PrivateSessionBus) that the test gives the process
// as its system bus (DBUS_SYSTEM_BUS_ADDRESS). NetworkManager owns its name,
// answers for its State and Connectivity properties (Qt's network information
// reads them when it loads) and reports a new state as NetworkManager does,
// with PropertiesChanged; logind owns its name and sends PrepareForSleep.
//
// The two answer on a thread of their own: the process under test asks
// NetworkManager with blocking calls from its main thread, which must not
// wait on itself. Everything they send goes out on one connection, so the
// process hears it in the order sent; a marker sent after some news (see
// sendMarker()) is heard after it.

#include <QString>

#include <memory>

class StandInSystemServices {
public:
    // NetworkManager's states (NMState) the tests use.
    static constexpr unsigned disconnected = 20;
    static constexpr unsigned connectedLocally = 50;
    static constexpr unsigned connectedToSite = 60;
    static constexpr unsigned connectedGlobally = 70;

    StandInSystemServices(const QString &busAddress, unsigned networkState);
    ~StandInSystemServices();
    StandInSystemServices(const StandInSystemServices &) = delete;
    StandInSystemServices &operator=(const StandInSystemServices &) = delete;

    // Empty once both names are owned and the object is in place.
    QString error() const;

    // Sets NetworkManager's State and announces it (the Connectivity
    // property follows: full at 70, none below).
    void setNetworkState(unsigned state);
    // logind's PrepareForSleep(true), then (false) when the machine wakes.
    void announceSleep();
    void announceWake();
    // A signal TestMarker(number) on NetworkManager's path and interface.
    void sendMarker(unsigned number);

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};
