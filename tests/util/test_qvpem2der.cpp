// PEM to DER: splitting certificates one by one, line ends, text around and
// between blocks, the missing-marker and bad-body codes, allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvlib.h"
#include "support/qvtest.h"
#include "util/codec_support.h"

namespace {

using codectest::bytes_of;

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";

// A certificate block around der, wrapped at 64 columns with line end eol.
std::string block(const std::string &der, const std::string &eol = "\n") {
    char *b64 = qv_base64_encode(der.data(), der.size());
    std::string body(b64);
    qv_free(b64);
    std::string out = kBegin + eol;
    for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + eol;
    return out + kEnd + eol;
}

std::string der(size_t n, unsigned seed) {
    auto v = codectest::random_bytes(n, seed);
    return bytes_of(v.data(), n);
}

// Every certificate until the first failure, and that failure's code.
struct Split {
    std::vector<std::string> certs;
    int last;
};
Split split(qv_pem2der *conv) {
    Split s{{}, 0};
    for (;;) {
        void *buf = reinterpret_cast<void *>(1);
        size_t len = 77;
        s.last = qv_pem2der_next(conv, &buf, &len);
        codectest::Decoded d = codectest::take_decoded(s.last, buf, len);
        if (s.last != QV_ERROR_NONE) return s;
        s.certs.push_back(d.data);
    }
}

Split split(const std::string &pem) {
    int err = -1;
    qv_pem2der *conv = qv_pem2der_create(pem.data(), pem.size(), &err);
    EXPECT_NE(conv, nullptr);
    EXPECT_EQ(err, QV_ERROR_NONE);
    if (conv == nullptr) return {{}, err};
    Split s = split(conv);
    qv_pem2der_destroy(conv);
    return s;
}

TEST(Pem2Der, CertificatesAmongTextAndOtherBlocksThenEndOfFile) {
    const std::string a = der(300, 1), b = der(1, 2), c = der(60, 5);
    std::string key = "-----BEGIN PRIVATE KEY-----\n!!not base64!!\n-----END PRIVATE KEY-----\n";
    std::string pem = "Bag Attributes: x\n" + block(a) + "subject=/CN=b\n" + block(b) + key + block(c) + "trailing\n";
    Split s = split(pem);
    EXPECT_EQ(s.certs, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(s.last, QV_ERROR_END_OF_FILE);
    // The converter keeps its own copy of the input.
    qv_pem2der *conv = qv_pem2der_create(pem.data(), pem.size(), nullptr);
    ASSERT_NE(conv, nullptr);
    pem.assign(pem.size(), 'z');
    EXPECT_EQ(split(conv).certs, (std::vector<std::string>{a, b, c}));
    qv_pem2der_destroy(conv);
}

TEST(Pem2Der, EveryLineEndAfterTheMarker) {
    const std::string a = der(100, 3);
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        Split s = split(block(a, eol) + block(a, eol));
        ASSERT_EQ(s.certs.size(), 2u) << eol;
        EXPECT_EQ(s.certs[1], a);
        EXPECT_EQ(s.last, QV_ERROR_END_OF_FILE);
    }
    // No line breaks at all, and an empty body.
    EXPECT_EQ(split(kBegin + "TWFu" + kEnd).certs, std::vector<std::string>{"Man"});
    EXPECT_EQ(split(kBegin + kEnd).certs, std::vector<std::string>{""});
}

TEST(Pem2Der, MissingEndMarkerIsIncompleteAtThatCertificate) {
    const std::string a = der(40, 6);
    std::string cut = block(a) + block(a);
    cut.resize(cut.size() - kEnd.size() - 1);
    Split s = split(cut);
    ASSERT_EQ(s.certs.size(), 1u);
    EXPECT_EQ(s.last, QV_ERROR_INCOMPLETE);
    // A bare begin marker at the very end, and a begin marker only.
    EXPECT_EQ(split(block(a) + kBegin).last, QV_ERROR_INCOMPLETE);
    EXPECT_EQ(split(kBegin + "\n").last, QV_ERROR_INCOMPLETE);
}

TEST(Pem2Der, BadBodyIsReportedAndMetAgain) {
    std::string pem = kBegin + "\nTW*u\n" + kEnd + "\n" + block("x");
    qvtest::LogCapture log;
    qv_pem2der *conv = qv_pem2der_create(pem.data(), pem.size(), nullptr);
    ASSERT_NE(conv, nullptr);
    for (int round = 0; round < 2; ++round) {
        void *buf = nullptr;
        size_t len = 0;
        EXPECT_EQ(qv_pem2der_next(conv, &buf, &len), QV_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(buf, nullptr);
    }
    EXPECT_EQ(log.count("invalid input character 0x2a for base64 decoder"), 2u);
    EXPECT_TRUE(log.has(7, "unable to decode certificate, error 22 (invalid argument)"));
    qv_pem2der_destroy(conv);
}

TEST(Pem2Der, NotPemAtAll) {
    qvtest::LogCapture log;
    int err = 0;
    const std::string text = "-----BEGIN certificate-----\nTWFu\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(qv_pem2der_create(text.data(), text.size(), &err), nullptr);
    EXPECT_EQ(err, QV_ERROR_NOT_FOUND);
    EXPECT_EQ(qv_pem2der_create("", 0, nullptr), nullptr);
    // The marker must lie wholly inside the given length.
    EXPECT_EQ(qv_pem2der_create(kBegin.data(), kBegin.size() - 1, &err), nullptr);
    EXPECT_EQ(log.count("the buffer is not in PEM format"), 3u);
    EXPECT_TRUE(log.has(13, "the buffer is not in PEM format"));
}

TEST(Pem2DerAlloc, FailuresAreLoggedAndLeaveNothing) {
    const std::string pem = "junk\n" + block("Man") + block("Woman");
    qvtest::alloc_failure_sweep([&](unsigned long failing) {
        qvtest::LogCapture log;
        int err = -1;
        qv_pem2der *conv = qv_pem2der_create(pem.data(), pem.size(), &err);
        if (failing == 1 || failing == 2) {
            EXPECT_EQ(conv, nullptr);
            EXPECT_EQ(err, QV_ERROR_NO_MEMORY);
            EXPECT_TRUE(log.has(7, failing == 1 ? "not enough memory for PEM to DER conversion context"
                                                : "not enough memory for the PEM certificate buffer"));
            return;
        }
        ASSERT_NE(conv, nullptr);
        std::vector<std::string> got;
        for (;;) {
            void *buf = nullptr;
            size_t len = 0;
            int rc = qv_pem2der_next(conv, &buf, &len);
            if (rc == QV_ERROR_END_OF_FILE) break;
            if (rc == QV_ERROR_NO_MEMORY) {
                EXPECT_TRUE(log.has(7, "unable to decode certificate, error 12 (not enough memory)"));
                continue;  // the same certificate comes again
            }
            ASSERT_EQ(rc, QV_ERROR_NONE);
            got.push_back(bytes_of(buf, len));
            qv_free(buf);
        }
        EXPECT_EQ(got, (std::vector<std::string>{"Man", "Woman"}));
        qv_pem2der_destroy(conv);
    });
}

#define DIES(call, expr) EXPECT_DEATH(call, "src/util/qvpem2der.cpp:[0-9]+: Assertion `" expr "' failed.")
TEST(Pem2DerDeathTest, NullArgumentsAreAssertions) {
    void *buf;
    size_t len;
    DIES(qv_pem2der_create(nullptr, 0, nullptr), "pembuffer != NULL");
    DIES(qv_pem2der_next(nullptr, &buf, &len), "qvpem2der != NULL");
    DIES(qv_pem2der_destroy(nullptr), "qvpem2der != NULL");
    std::string pem = block("x");
    qv_pem2der *conv = qv_pem2der_create(pem.data(), pem.size(), nullptr);
    DIES(qv_pem2der_next(conv, nullptr, &len), "bufferptr != NULL");
    DIES(qv_pem2der_next(conv, &buf, nullptr), "buflenptr != NULL");
    qv_pem2der_destroy(conv);
}

}  // namespace
