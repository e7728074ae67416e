#pragma once

#include "platform/steam/SteamTypes.h"

// Callback registration of the Steamworks stand-in. A callback object registers for one
// callback id; SteamAPI_RunCallbacks (main thread) calls its Run with each queued record of
// that id. Register and unregister on the thread that runs the callbacks.

class CCallbackBase {
public:
    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
    virtual ~CCallbackBase() = default;

    // param points to a record of the registered callback id, valid during the call.
    virtual void Run(void* param) = 0;

    int GetICallback() const { return m_iCallback; }
    bool IsRegistered() const { return m_registered; }

    // Whose callbacks the object receives: 0 (the default) those of the process's own user
    // (SteamAPI_Init); another pipe, those of one more local user made in the same process
    // (SteamStandIn::createLocalUser, for tests). Set it before the callbacks run.
    void SetSteamPipe(HSteamPipe pipe) { m_hSteamPipe = pipe; }
    HSteamPipe GetSteamPipe() const { return m_hSteamPipe; }

private:
    friend void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId);
    friend void SteamAPI_UnregisterCallback(CCallbackBase* callback);

    int m_iCallback = 0;
    bool m_registered = false;
    HSteamPipe m_hSteamPipe = 0;
};

// Registers the object for callbackId (a registered object moves to the new id). Registration
// works before SteamAPI_Init and survives SteamAPI_Shutdown, as with the real library.
void SteamAPI_RegisterCallback(CCallbackBase* callback, int callbackId);
// Removes the object; its Run is not called again, also not later in a delivery that is
// running now. Unregistering an object that is not registered does nothing.
void SteamAPI_UnregisterCallback(CCallbackBase* callback);

// A member function of Owner bound to the callback record Param (which names its id in
// Param::k_iCallback). Registers in the constructor and unregisters in the destructor.
template <class Owner, class Param>
class CCallback : public CCallbackBase {
public:
    using Function = void (Owner::*)(Param*);

    CCallback() = default;
    CCallback(Owner* owner, Function function) { Register(owner, function); }
    ~CCallback() override { Unregister(); }

    void Register(Owner* owner, Function function) {
        m_owner = owner;
        m_function = function;
        SteamAPI_RegisterCallback(this, Param::k_iCallback);
    }
    void Unregister() { SteamAPI_UnregisterCallback(this); }

    void Run(void* param) override { (m_owner->*m_function)(static_cast<Param*>(param)); }

private:
    Owner* m_owner = nullptr;
    Function m_function = nullptr;
};

// The answer of one asynchronous call (a SteamAPICall_t). SteamAPI_RunCallbacks runs it once
// with the record the call was answered with; the registration ends before Run. A record of
// another callback id than the registered one is not delivered.
class CCallResultBase {
public:
    CCallResultBase() = default;
    CCallResultBase(const CCallResultBase&) = delete;
    CCallResultBase& operator=(const CCallResultBase&) = delete;
    virtual ~CCallResultBase() = default;

    // ioFailure: the call could not be answered (param then holds a zeroed record).
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;

    int GetICallback() const { return m_iCallback; }
    // The call waited for; 0 when none.
    SteamAPICall_t GetAPICall() const { return m_hAPICall; }

protected:
    explicit CCallResultBase(int callbackId) : m_iCallback(callbackId) {}

private:
    friend void SteamAPI_RegisterCallResult(CCallResultBase* result, SteamAPICall_t call);
    friend void SteamAPI_UnregisterCallResult(CCallResultBase* result, SteamAPICall_t call);
    friend class SteamStandIn;

    int m_iCallback = 0;
    SteamAPICall_t m_hAPICall = 0;
};

// Waits for the answer of the call (an object waits for one call at a time: registering it for
// another ends the first). A call of 0 registers nothing.
void SteamAPI_RegisterCallResult(CCallResultBase* result, SteamAPICall_t call);
// Stops waiting; nothing when the object does not wait for that call.
void SteamAPI_UnregisterCallResult(CCallResultBase* result, SteamAPICall_t call);

// A member function of Owner receiving the call result Param (Param::k_iCallback) and whether
// the call failed. Set cancels the call waited for before; the destructor cancels.
template <class Owner, class Param>
class CCallResult : public CCallResultBase {
public:
    using Function = void (Owner::*)(Param*, bool);

    CCallResult() : CCallResultBase(Param::k_iCallback) {}
    ~CCallResult() override { Cancel(); }

    void Set(SteamAPICall_t call, Owner* owner, Function function) {
        Cancel();
        m_owner = owner;
        m_function = function;
        SteamAPI_RegisterCallResult(this, call);
    }
    bool IsActive() const { return GetAPICall() != 0; }
    void Cancel() {
        if (IsActive()) {
            SteamAPI_UnregisterCallResult(this, GetAPICall());
        }
    }

    void Run(void* param, bool ioFailure, SteamAPICall_t) override {
        (m_owner->*m_function)(static_cast<Param*>(param), ioFailure);
    }

private:
    Owner* m_owner = nullptr;
    Function m_function = nullptr;
};
