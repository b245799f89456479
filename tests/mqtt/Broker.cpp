/*
 * Writes a mosquitto configuration for the running test, starts the broker as a child process and
 * waits until its port answers. Start chooses the port and writes the file; Launch only uses them,
 * so Restart comes back with the same port and settings. File names are taken from the current
 * gtest case, so Start and MakeTlsFiles have to be called while a test runs.
 */
#include "Broker.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace testmqtt {

namespace {

constexpr int kStartLimitMs = 10000;

// The name depends only on the test and the suffix: Prefix/Suite.Case/0 with .passwd becomes
// Prefix_Suite.Case_0.passwd. A second call with the same suffix in one test gives the same file.
std::string CaseFile(const std::string& suffix) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // Parameterized cases name themselves Prefix/Suite.Case/Param: one file name all the same.
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + suffix;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return testing::TempDir() + name;
}

}  // namespace

// Fills in the paths first, then runs openssl step by step; the first command that fails ends the
// chain with false. The authority comes first because its key signs both other certificates.
bool MakeTlsFiles(TlsFiles* files) {
  const std::string dir = CaseFile(".tls");
  files->ca = dir + "/ca.crt";
  files->cert = dir + "/server.crt";
  files->key = dir + "/server.key";
  files->client_cert = dir + "/client.crt";
  files->client_key = dir + "/client.key";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  // Clients reach the broker by IP address, so the certificate has to name that address as an
  // alternative name.
  std::ofstream(dir + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
  const std::string quiet = " >/dev/null 2>&1";
  // Opens a shell quote that each use closes after the file name: d + "ca.key'" gives
  // '<dir>/ca.key'.
  const std::string d = "'" + dir + "/";
  return std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=kalvera-test-ca -keyout " + d +
                      "ca.key' -out " + d + "ca.crt'" + quiet)
                         .c_str()) == 0 &&
         std::system(("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "server.key' -out " + d +
                      "server.csr'" + quiet)
                         .c_str()) == 0 &&
         std::system(("openssl x509 -req -days 1 -in " + d + "server.csr' -CA " + d + "ca.crt' -CAkey " + d +
                      "ca.key' -CAcreateserial -out " + d + "server.crt' -extfile " + d + "san.ext'" + quiet)
                         .c_str()) == 0 &&
         std::system(("openssl req -newkey rsa:2048 -nodes -subj /CN=kalvera-gateway -keyout " + d +
                      "client.key' -out " + d + "client.csr'" + quiet)
                         .c_str()) == 0 &&
         std::system(("openssl x509 -req -days 1 -in " + d + "client.csr' -CA " + d + "ca.crt' -CAkey " + d +
                      "ca.key' -CAcreateserial -out " + d + "client.crt'" + quiet)
                         .c_str()) == 0;
}

bool Broker::Start(const std::string& user, const std::string& password, const TlsFiles* tls,
                   bool client_certificates) {
  port_ = testproc::FreeLoopbackPort();
  config_ = CaseFile(".mosquitto.conf");
  std::ofstream conf(config_);
  conf << "listener " << port_ << " 127.0.0.1\n"
       << "persistence false\n"
       << "log_dest stderr\n"
       << "log_type error\nlog_type warning\nlog_type notice\n";
  if (tls) conf << "cafile " << tls->ca << "\ncertfile " << tls->cert << "\nkeyfile " << tls->key << "\n";
  if (tls && client_certificates) conf << "require_certificate true\n";
  // Started as root, mosquitto would change to its own user, which cannot read the test's files.
  if (const passwd* me = getpwuid(getuid())) conf << "user " << me->pw_name << "\n";
  if (user.empty()) {
    conf << "allow_anonymous true\n";
  } else {
    const std::string file = CaseFile(".passwd");
    std::remove(file.c_str());
    const std::string command =
        std::string(MOSQUITTO_PASSWD) + " -c -b '" + file + "' '" + user + "' '" + password + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    conf << "allow_anonymous false\npassword_file " << file << "\n";
  }
  // Flushes the file to disk before the broker reads it.
  conf.close();
  return Launch();
}

bool Broker::Launch() {
  // The running number gives each launch a name of its own: mosquitto0, then mosquitto1 after a
  // restart.
  if (!process_.Start("mosquitto" + std::to_string(launches_++), {MOSQUITTO_BROKER, "-c", config_})) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (!testproc::Listening(port_)) {
    // A broker that exits, say over its configuration, ends the wait at once instead of after 10
    // s.
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "mosquitto did not start on port " << port_ << ":\n" << process_.Errors();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Broker::Stop() {
  process_.Signal(SIGTERM);
  process_.Wait(5000);
}

bool Broker::Restart() {
  Stop();
  return Launch();
}

}  // namespace testmqtt
