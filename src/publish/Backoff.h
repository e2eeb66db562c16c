#pragma once
// The wait before the next attempt at something that failed and may work again by itself: a
// broker that comes back (publish/MqttState.h), a port another program gives up (the HTTP
// listener, publish/ListenerState.h). 1 s, doubling up to 10 s: what comes back is taken within
// seconds, and a failure that lasts costs one attempt in 10 s. Pure.

// The wait in milliseconds after previousMs, the wait used last (0: none yet, or what was tried
// has worked since).
int NextRetryDelayMs(int previousMs);
