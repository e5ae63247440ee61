#pragma once
// The crate a thread works on. One crate's state is kept in one object per layer (its settings, its
// link, its channels, its polling cycle, its operator); a Crate (app/core/crate.h) owns them together
// and is bound to each thread that works on it. Code reaches its layer's piece through that layer's
// accessor (crateSettings(), linkState(), channelState(), pollingCycle(), operatorSeam()), so two
// crates can be driven side by side, each from threads of its own.
//
// Owning a crate and binding it are two things. One thread at a time holds a crate (binds it with a
// CrateBinding); a thread it starts for the crate's work borrows it (a CrateLoan taken on the starting
// thread). Binding a crate that another thread holds is refused, a binding ends on the thread that made
// it, and a crate is not destroyed while a thread has it bound: each of these stops the process with a
// message naming the crate and the threads, since each would let one crate's work reach another's
// state or freed memory.
#include <sys/types.h>

#include <atomic>

namespace vz {

struct CrateSettings;
struct LinkState;
struct ChannelState;
struct PollingCycle;
struct CrateOperator;

// Who has a crate bound. The crate's number names it in the messages.
class CrateHold {
  public:
    CrateHold();
    ~CrateHold();  // stops the process while a thread still has the crate bound
    CrateHold(const CrateHold&) = delete;
    CrateHold& operator=(const CrateHold&) = delete;
    int number() const { return number_; }

  private:
    friend class CrateBinding;
    const int number_;
    std::atomic<pid_t> holder_{0};  // the Linux thread id of the holding thread; 0: none
    int depth_ = 0;                 // bindings on the holder's thread (the holder's only)
    std::atomic<int> borrowers_{0};
};

struct CrateRefs {
    CrateHold* hold = nullptr;
    CrateSettings* settings = nullptr;
    LinkState* link = nullptr;
    ChannelState* channels = nullptr;
    PollingCycle* polling = nullptr;
    CrateOperator* operatorSeam = nullptr;
};

// The calling thread's crate; empty pieces when none is bound.
const CrateRefs& boundCrate();

// A piece asked for on a thread that has no crate bound: a programming error, stopped at once with
// the piece's name rather than left to touch another crate's state.
[[noreturn]] void noCrateBound(const char* piece);

// An entry point that was given a crate checks that it is the crate bound to the calling thread, so
// that the lower layers it calls reach the same one; otherwise the process stops, naming the entry
// point and both crates.
void requireBoundCrate(const CrateHold& crate, const char* entryPoint);
// The same, and the calling thread must hold the crate, not have borrowed it: the polling cycle is
// worked by one thread.
void requireHeldCrate(const CrateHold& crate, const char* entryPoint);

// The crate of the thread that takes it, for a thread that thread starts for the crate's work.
class CrateLoan {
  public:
    CrateLoan();  // stops the process when the calling thread has no crate bound
    const CrateRefs& refs() const { return refs_; }

  private:
    CrateRefs refs_;
};

// Binds a crate to the calling thread while it lives; the thread's previous binding (none, usually)
// comes back afterwards. Destroyed on another thread than the one that made it, it stops the process.
class CrateBinding {
  public:
    // Holds the crate: refused (the process stops) while another thread holds it. A thread that holds
    // a crate may bind it again.
    explicit CrateBinding(const CrateRefs& crate);
    // Borrows the crate of the thread that made the loan.
    explicit CrateBinding(const CrateLoan& loan);
    ~CrateBinding();
    CrateBinding(const CrateBinding&) = delete;
    CrateBinding& operator=(const CrateBinding&) = delete;

  private:
    CrateHold* hold_;
    CrateRefs previous_;
    bool previousHeld_;
    bool holds_;
    pid_t thread_;
};

}  // namespace vz
