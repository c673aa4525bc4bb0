// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector in this process against simulated terminal networks on TCP
// loopback, on a store named by a kind ("sqlite"; the PostgreSQL suite
// registers "postgresql"), so one table of cases runs against every store.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "collector.h"
#include "terminal_net.h"

namespace dirir::collect::test {

// A store the cases run on, and a way to make it refuse writes for a while.
class StoreUnderTest {
  public:
    virtual ~StoreUnderTest() = default;
    virtual std::string Url() const = 0;
    virtual void BlockWrites() = 0;
    virtual void AllowWrites() = 0;
};

using StoreMaker = std::function<std::unique_ptr<StoreUnderTest>(const std::string& folder)>;
// Registered by kind at static initialisation; looked up when a case runs.
std::map<std::string, StoreMaker>& StoreMakers();
struct StoreKind {
    StoreKind(const std::string& kind, StoreMaker maker) { StoreMakers()[kind] = std::move(maker); }
};

class CollectEndToEnd : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A network of `count` terminals on 127.0.0.1 (port picked; `Restart`
    // brings it back on the same port).
    sim::TerminalNetwork& Network(int count);
    void StopNetwork();
    void RestartNetwork();

    // The configuration's text after the store; the line's tcp is the network's.
    void StartCollector(const std::string& lines_toml);
    void StopCollector();
    std::string LineToml(const std::string& name, const std::string& extra = "") const;

    // The store as another program reads it.
    Store& Reader();
    std::vector<StoredMessage> Messages();
    std::vector<StoredEvent> Events(const std::string& kind = "");
    std::vector<StoredFile> Files();
    // Waits (up to `seconds`) until pred holds.
    bool Eventually(const std::function<bool()>& pred, int seconds = 10);

    std::string folder_;
    std::unique_ptr<StoreUnderTest> store_;
    std::unique_ptr<sim::TerminalNetwork> network_;
    int network_count_ = 0;
    uint16_t network_port_ = 0;
    std::unique_ptr<Collector> collector_;
    std::unique_ptr<Store> reader_;
};

}  // namespace dirir::collect::test
