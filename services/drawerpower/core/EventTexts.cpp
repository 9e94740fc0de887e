/*
 * Defines English and Japanese pairs for the device labels and insertion strings, plus a table
 * that JapaneseInsertion searches by exact English text. The named constants are copied into the
 * table, so a table entry and its constant carry the same pointers. Lookup is linear and returns
 * the first English match.
 */
#include "services/drawerpower/core/EventTexts.h"

namespace drawerpower {

// The two labels are not in the table, so JapaneseInsertion returns nullptr for "Cash Drawer" and
// "Power Handler".
const EventText kCashDrawerLabel = {"Cash Drawer", u8"キャッシュドロワ"};
const EventText kPowerHandlerLabel = {"Power Handler", u8"電源監視"};

const EventText kOpeningDrawer = {"Opening Drawer", u8"ドロワオープン"};
// This shares its English with kOpeningDrawer but is left out of the table, so looking up "Opening
// Drawer" yields the plain form; the power-fail form is reached only through this constant.
// kGetClaimFailed is left out the same way, beside kGetClaimTimeout.
const EventText kOpeningDrawerPowerFail = {"Opening Drawer", u8"停電によりドロワオープン"};
const EventText kGetClaimTimeout = {"to get claim", u8"排他制御権獲得"};
const EventText kGetClaimFailed = {"to get claim", u8"何らかの理由で排他制御権獲得"};
const EventText kClaimPowerAlarm = {"Power", u8"停電/FANアラーム発生で排他制御権獲得"};
const EventText kMultipleOpen = {"multiple open", u8"二重Open"};
const EventText kConnectControlObject = {"to connect CO", u8"COとのLINK確立"};

namespace {

// Order matters for lookup: where two entries shared an English text, the earlier one would win.
const EventText kInsertions[] = {
    kMultipleOpen,
    kConnectControlObject,
    {"to create Input thread", u8"監視スレッド起動"},
    {"to create Event thread", u8"イベント通知スレッド起動"},
    {"to create RAS update thread", u8"RAS更新スレッド起動"},
    {"to create Output thread", u8"出力スレッド起動"},
    {"to create Timer thread", u8"タイマースレッド起動"},
    {"to open COM port", u8"COMポートOpen"},
    {"to purge COM port", u8"COMポートPurge"},
    {"to set timeout value of COM port", u8"COMポートTimeout値設定"},
    {"to set buffer size of COM port", u8"COMポートバッファサイズ設定"},
    {"to get DCB of COM port", u8"COMポートパラメータ獲得"},
    {"to set DCB of COM port", u8"COMポートパラメータ設定"},
    {"to set event mask of COM port", u8"COMポートイベントマスク値設定"},
    {"to send software reset command", u8"ソフトリセットコマンドの送信"},
    {"to start software reset", u8"ソフトリセットの開始"},
    {"to done software reset", u8"ソフトリセットの実行"},
    {"to request hardware reset", u8"ハードリセットの依頼"},
    {"to start hardware reset", u8"ハードリセットの開始"},
    {"to done hardware reset", u8"ハードリセットの実行"},
    {"waiting for hardware reset done", u8"ハードリセットの終了待ち"},
    {"to get ASB status", u8"ステータスの取得"},
    {"to set PSU setting", u8"バッテリバックアップの設定"},
    {"to set interrupt mask", u8"状態変化通知条件の設定"},
    {"to set ASB mode", u8"非同期通知の設定"},
    {"to set FAN mode", u8"FANアラーム通知の設定"},
    {"to set 3 FAN alarm mode", u8"3FANアラーム通知設定"},
    {"to sned command for drawer open", u8"ドロワオープンコマンド送信"},
    kOpeningDrawer,
    {"waiting complete of Tarn command send", u8"Tarnへのコマンド送信の完了待ち"},
    {"waiting output thread ready", u8"コマンド送信スレッドの準備待ち"},
    {"waiting CTS ON state", u8"CTS ON状態の待ち合わせ"},
    kGetClaimTimeout,
    kClaimPowerAlarm,
};

}  // namespace

const char* JapaneseInsertion(std::string_view english) {
    for (const EventText& text : kInsertions) {
        // Compares text content, not pointers, because the stored const char* is compared as a
        // string_view.
        if (english == text.english) return text.japanese;
    }
    return nullptr;
}

size_t InsertionCount() {
    return sizeof(kInsertions) / sizeof(kInsertions[0]);
}
const EventText& InsertionAt(size_t index) {
    // An index past the end returns entry 0 rather than reading beyond the array, so callers
    // cannot tell a bad index from the first entry.
    return kInsertions[index < InsertionCount() ? index : 0];
}

}  // namespace drawerpower
