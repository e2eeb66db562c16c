#pragma once
// The MQTT client library (libmosquitto), loaded when the first connection is made rather than
// when the program starts: it brings the TLS libraries with it, over a megabyte and a half of a
// logger's memory, which a logger that does not publish (the default) never needs. The package
// depends on the library, so it is there; a system without it gets a clear reason on the
// connection's status instead of a program that does not start.

#include <QString>
#include <mosquitto.h>

// Every libmosquitto function this program calls, under its own name.
#define VORN_MOSQUITTO_FUNCTIONS(F)                                                                                    \
    F(mosquitto_lib_init)                                                                                              \
    F(mosquitto_strerror)                                                                                              \
    F(mosquitto_connack_string)                                                                                        \
    F(mosquitto_new)                                                                                                   \
    F(mosquitto_destroy)                                                                                               \
    F(mosquitto_int_option)                                                                                            \
    F(mosquitto_connect_callback_set)                                                                                  \
    F(mosquitto_message_callback_set)                                                                                  \
    F(mosquitto_publish_callback_set)                                                                                  \
    F(mosquitto_log_callback_set)                                                                                      \
    F(mosquitto_username_pw_set)                                                                                       \
    F(mosquitto_will_set)                                                                                              \
    F(mosquitto_tls_set)                                                                                               \
    F(mosquitto_tls_opts_set)                                                                                          \
    F(mosquitto_tls_insecure_set)                                                                                      \
    F(mosquitto_connect_async)                                                                                         \
    F(mosquitto_socket)                                                                                                \
    F(mosquitto_loop_read)                                                                                             \
    F(mosquitto_loop_write)                                                                                            \
    F(mosquitto_loop_misc)                                                                                             \
    F(mosquitto_want_write)                                                                                            \
    F(mosquitto_publish)                                                                                               \
    F(mosquitto_subscribe)                                                                                             \
    F(mosquitto_disconnect)

struct TMosquittoLibrary {
#define VORN_MOSQUITTO_MEMBER(name) decltype(&::name) name = nullptr;
    VORN_MOSQUITTO_FUNCTIONS(VORN_MOSQUITTO_MEMBER)
#undef VORN_MOSQUITTO_MEMBER
};

// The library, loaded and initialised (mosquitto_lib_init) on the first call, from any thread;
// the same answer afterwards. Null when it cannot be loaded, with the reason in `why`.
const TMosquittoLibrary* MosquittoLibrary(QString* why);
