#pragma once
// TConnectionCap: which connections a listener holds, and which one makes room for a new one.

#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <vector>

// The connections a server holds, oldest first, and the choice of the one that makes room for a
// new one (see above). Bookkeeping only: the caller closes the connections it is told to. Key
// names a connection (the server's socket; any value that compares in the tests).
template <typename TKey>
class TConnectionCap {
public:
    explicit TConnectionCap(qsizetype capacity) : FCapacity(capacity) {}

    struct TAdmission {
        bool Admitted = false;    // the new connection is held; when false it is to be closed at once
        std::optional<TKey> Drop; // a held connection to close to make room; no longer held
    };

    // A new connection came: admitted when there is room, or after dropping the oldest connection
    // that has not sent a whole request; refused when every held connection has sent one.
    TAdmission Admit(const TKey& key)
    {
        TAdmission admission;
        if (Size() >= FCapacity) {
            const auto idle = std::find_if(FHeld.begin(), FHeld.end(), [](const TEntry& e) { return !e.Requested; });
            if (idle == FHeld.end())
                return admission;
            admission.Drop = idle->Key;
            FHeld.erase(idle);
        }
        FHeld.push_back({key, false});
        admission.Admitted = true;
        return admission;
    }

    // key's whole request has come: from now on it is never dropped for a new one.
    void Requested(const TKey& key)
    {
        const auto held = Find(key);
        if (held != FHeld.end())
            held->Requested = true;
    }

    // key has closed; a key not held (already dropped or removed) is ignored.
    void Remove(const TKey& key)
    {
        const auto held = Find(key);
        if (held != FHeld.end())
            FHeld.erase(held);
    }

    // The connections held.
    qsizetype Size() const { return qsizetype(FHeld.size()); }

private:
    struct TEntry {
        TKey Key;
        bool Requested; // its whole request has come
    };

    typename std::vector<TEntry>::iterator Find(const TKey& key)
    {
        return std::find_if(FHeld.begin(), FHeld.end(), [&](const TEntry& e) { return e.Key == key; });
    }

    qsizetype FCapacity;
    std::vector<TEntry> FHeld; // oldest first
};
