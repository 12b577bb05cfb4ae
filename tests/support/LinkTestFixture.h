// The link on fakes: a manual clock, the fake port driver (empty reads return at
// once), a 5.1 host (the file transport) and a recording message box.
#pragma once

#include <gtest/gtest.h>

#include "common/LastError.h"
#include "link/Downloader.h"
#include "platform/Platform.h"
#include "testsupport/RecordingMessageBox.h"
#include "testsupport/VersionHost.h"
#include "testsupport/fakes/FakePortDriver.h"
#include "testsupport/fakes/ManualClock.h"

class CLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.pClock = &m_Clock;
        m_Context.pPortDriver = &m_Driver;
        m_Context.pHostVersion = &m_Host;
        m_Context.pMessageBox = &m_Box;
    }

    CManualClock m_Clock;
    CFakePortDriver m_Driver;
    CVersionHost m_Host{true, 5, 1};
    CRecordingMessageBox m_Box;
    PlatformContext m_Context;
};
