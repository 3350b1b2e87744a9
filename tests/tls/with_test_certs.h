#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/test_certs.h"

// Certificates made once for a suite of loopback TLS tests: a test CA and the certificates it
// signed, gone with the suite.
class WithTestCerts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        certs_ = new TestCerts(make_test_certs(dir_->path()));
    }
    static void TearDownTestSuite() {
        delete certs_;
        delete dir_;
        certs_ = nullptr;
        dir_ = nullptr;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline TestCerts* certs_ = nullptr;
};
