// A printer line without a port for the core's tests: records what the decoder and the output
// queue make happen (named events, writes, routed records) and lets a test set the modem lines,
// the busy state and how the next chunk write answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "portservers/printer/core/EscpClients.h"
#include "portservers/printer/core/EscpOutputQueue.h"
#include "portservers/printer/core/EscpStatusDecoder.h"

namespace escp_test {

using Bytes = std::vector<uint8_t>;

class FakePrinterLine : public escp::DecoderActions, public escp::OutputIo {
  public:
    FakePrinterLine() { decoder.SetConfirmingModel(true); }

    // --- DecoderActions
    void SetBusy(bool on) override { busy = on; }
    void ResetNotExist() override { ++notExistResets; }
    void SetPrinterChanged() override { ++printerChanged; }
    void SetDrawerStatus(int32_t unit, bool level) override { drawerStatus[unit] = level; }
    void PulseDrawerChange(int32_t unit) override { ++drawerChanges[unit]; }
    void Resume() override { ++resumes; }
    void DisarmReadyTimer() override { ++readyDisarms; }
    void SetOnlineConfirmed() override { onlineConfirmed = true; }
    void WriteAcknowledge() override { ++acknowledges; }
    void AnswerFrame(const uint8_t* frame, size_t size) override { frames.emplace_back(frame, frame + size); }
    void StrayByte(uint8_t byte) override { stray.push_back(byte); }
    void PowerNotice(int32_t code) override { notices.push_back(code); }
    void Drawer2Answer(uint8_t byte) override { drawer2Answers.push_back(byte); }
    void ConfirmationAnswer(uint64_t tag, bool confirms) override {
        confirmations.push_back(tag);
        queue.ConfirmationAnswer(tag, confirms);
    }

    // --- OutputIo
    bool PrinterBusy() override { return busy || (modem & escp::kModemDsr) == 0; }
    uint32_t ModemStatus() override { return modem; }
    int32_t WriteRaw(const uint8_t* bytes, size_t size) override {
        raw.emplace_back(bytes, bytes + size);
        return rawResult;
    }
    int32_t WriteChunk(escp::Request& record) override {
        chunks.push_back(record.data);
        if (chunkResult == 0) {
            record.sent += record.remaining;
            record.remaining = 0;
        }
        return chunkResult;
    }
    void PurgeOutput() override { ++purges; }
    void SignalSend() override { ++sendSignals; }
    void Route(escp::RequestPtr record) override { routed.push_back(std::move(record)); }
    bool MayReachPrinter(const escp::Request& record) override { return clients.MayReachPrinter(record); }

    // Feeds received bytes as the reader does, under both locks.
    uint32_t Receive(const Bytes& bytes) {
        std::lock_guard<std::recursive_mutex> queueLock(queue.QueueLock());
        std::lock_guard<std::recursive_mutex> pendingLock(queue.PendingLock());
        return decoder.Receive(bytes.data(), bytes.size());
    }

    // A print-data record of the printer unit's client 0.
    static escp::RequestPtr Print(uint32_t flags, int32_t sequence = 1, int32_t client = 0) {
        auto record = std::make_unique<escp::Request>();
        record->kind = escp::kKindPrintData;
        record->unit = escp::kUnitPrinter;
        record->client = client;
        record->flags = flags;
        record->sequence = sequence;
        record->station = 2;
        record->data = {0x41, 0x42, 0x0A};
        record->remaining = 3;
        return record;
    }

    // Results of the routed records, in order.
    std::vector<std::pair<int32_t, int32_t>> Results() const {
        std::vector<std::pair<int32_t, int32_t>> results;
        for (const auto& record : routed) results.emplace_back(record->result, record->extended);
        return results;
    }

    bool busy = false;
    uint32_t modem = escp::kModemCts | escp::kModemDsr;
    int32_t rawResult = 0;
    int32_t chunkResult = 0;

    int notExistResets = 0, printerChanged = 0, resumes = 0, readyDisarms = 0, acknowledges = 0;
    int purges = 0, sendSignals = 0;
    bool onlineConfirmed = false;
    std::map<int32_t, bool> drawerStatus;
    std::map<int32_t, int> drawerChanges;
    std::vector<Bytes> frames, raw, chunks;
    Bytes stray, drawer2Answers;
    std::vector<int32_t> notices;
    std::vector<uint64_t> confirmations;
    std::vector<escp::RequestPtr> routed;

    // The clients' claims decide whose records may reach the printer; records are routed above.
    escp::PrinterClients clients;
    escp::StatusDecoder decoder{*this};
    escp::OutputQueue queue{*this, decoder};
};

}  // namespace escp_test
