#include "publish/MosquittoLibrary.h"

#include <QLibrary>
#include <mutex>

namespace {

constexpr int MosquittoInterfaceVersion = 1;

struct TLoaded {
    TMosquittoLibrary Functions;
    bool Ok = false;
    QString Why;
};

TLoaded Load()
{
    TLoaded loaded;
    // libmosquitto.so.1: the interface version the library has kept since 1.x (2.x included),
    // the name the link would have recorded.
    QLibrary library(QStringLiteral("mosquitto"), MosquittoInterfaceVersion);
    if (!library.load()) {
        loaded.Why = QStringLiteral("MQTT のライブラリを読み込めません: %1").arg(library.errorString());
        return loaded;
    }
    // Never unloaded: connections may run until the program's exit.
#define VORN_MOSQUITTO_RESOLVE(name)                                                                                   \
    loaded.Functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));                               \
    if (!loaded.Functions.name) {                                                                                      \
        loaded.Why = QStringLiteral("MQTT のライブラリに %1 がありません").arg(QLatin1String(#name));                  \
        return loaded;                                                                                                 \
    }
    VORN_MOSQUITTO_FUNCTIONS(VORN_MOSQUITTO_RESOLVE)
#undef VORN_MOSQUITTO_RESOLVE
    if (const int rc = loaded.Functions.mosquitto_lib_init(); rc != MOSQ_ERR_SUCCESS) {
        loaded.Why = QStringLiteral("MQTT のライブラリを初期化できません: %1")
                         .arg(QString::fromUtf8(loaded.Functions.mosquitto_strerror(rc)));
        return loaded;
    }
    loaded.Ok = true;
    return loaded;
}

} // namespace

const TMosquittoLibrary* MosquittoLibrary(QString* why)
{
    static std::once_flag once;
    // Never destroyed: a connection still in a name look-up at the program's exit may use the
    // table after the static objects are gone.
    static TLoaded* loaded = nullptr;
    std::call_once(once, [] { loaded = new TLoaded(Load()); });
    if (!loaded->Ok && why)
        *why = loaded->Why;
    return loaded->Ok ? &loaded->Functions : nullptr;
}
