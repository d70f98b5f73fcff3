// The running network: one DNS socket and one SMTP listener per server address, served by a single
// thread around poll(). Delays and time limits are timers of the same loop, so nothing spins.
#pragma once

#include "tools/mailsim/Scenario.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace orvalis::mailsim {

class Simulator {
public:
    explicit Simulator(Scenario scenario);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Where each received command and DNS query is logged, one line each; nullptr: nowhere.
    void SetLog(FILE* log);
    // Binds every socket of the scenario. False with a message when one cannot be bound.
    bool Open(std::string& error);
    // Serves until Stop() is called (from any thread, or from a signal handler through WakeFd()).
    void Run();
    void Stop();
    // Writing one byte to this descriptor stops Run(); safe to do from a signal handler.
    int WakeFd() const;

    const Scenario& scenario() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvalis::mailsim
