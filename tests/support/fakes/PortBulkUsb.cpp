/*
 * Maps the bulk-pipe calls onto an IPortDriver. The interface handle is the port handle plus an
 * offset, and PortOf undoes it. Reads and writes go straight to the port after their pipe id is
 * checked, while the query calls describe a fixed interface with no port access at all. Nothing is
 * allocated per handle, so FlushPipe and Free only report success.
 */
#include "testsupport/fakes/PortBulkUsb.h"

#include <cstdint>

#include "common/LastError.h"

namespace
{
// The interface handle carries the port handle, offset so that it is never null.
constexpr intptr_t HANDLE_OFFSET = 1;
}

PORT_HANDLE CPortBulkUsb::PortOf(BULK_HANDLE hUsb)
{
    // The handle is not checked: port 5 became 6 in Initialize and comes back here as 5.
    return reinterpret_cast<intptr_t>(hUsb) - HANDLE_OFFSET;
}

bool CPortBulkUsb::Initialize(PORT_HANDLE hDevice, BULK_HANDLE* phUsb)
{
    if (hDevice == INVALID_PORT || phUsb == nullptr)
    {
        SetLastErrorCondition(std::errc::bad_file_descriptor);
        return false;
    }
    *phUsb = reinterpret_cast<BULK_HANDLE>(hDevice + HANDLE_OFFSET);
    return true;
}

bool CPortBulkUsb::QueryInterfaceSettings(BULK_HANDLE hUsb, BYTE bAlternateSetting,
                                          USB_INTERFACE_DESCRIPTOR* pDescriptor)
{
    if (hUsb == nullptr || bAlternateSetting != 0 || pDescriptor == nullptr)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    *pDescriptor = USB_INTERFACE_DESCRIPTOR{9, 4, 0, 0, 2, 0xFF, 0, 0, 0};
    return true;
}

bool CPortBulkUsb::QueryPipe(BULK_HANDLE hUsb, BYTE bAlternateSetting, BYTE bPipeIndex, WINUSB_PIPE_INFORMATION* pPipe)
{
    if (hUsb == nullptr || bAlternateSetting != 0 || pPipe == nullptr || bPipeIndex > 1)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    pPipe->PipeType = PIPE_TYPE_BULK;
    // Index 0 is the OUT pipe and index 1 is the IN pipe. Anything above 1 has already failed.
    pPipe->PipeId = bPipeIndex == 0 ? PORT_BULK_OUT_PIPE : PORT_BULK_IN_PIPE;
    pPipe->MaximumPacketSize = PORT_BULK_PACKET_SIZE;
    pPipe->Interval = 0;
    return true;
}

bool CPortBulkUsb::ReadPipe(BULK_HANDLE hUsb, BYTE bPipeId, BYTE* pBuf, DWORD dwLen, DWORD* pdwRead)
{
    if (bPipeId != PORT_BULK_IN_PIPE)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    // Results, byte counts and errors all come from the port driver unchanged.
    return m_Port.Read(PortOf(hUsb), pBuf, dwLen, pdwRead);
}

bool CPortBulkUsb::WritePipe(BULK_HANDLE hUsb, BYTE bPipeId, const BYTE* pBuf, DWORD dwLen, DWORD* pdwWritten)
{
    if (bPipeId != PORT_BULK_OUT_PIPE)
    {
        SetLastErrorCondition(std::errc::invalid_argument);
        return false;
    }
    // The OUT pipe is the only one that accepts writes, just as the IN pipe is the only one that
    // reads.
    return m_Port.Write(PortOf(hUsb), pBuf, dwLen, pdwWritten);
}

bool CPortBulkUsb::FlushPipe(BULK_HANDLE, BYTE)
{
    // Nothing is held on the host's side of the device: the next read sees what
    // the handset sends next.
    return true;
}

bool CPortBulkUsb::Free(BULK_HANDLE)
{
    // The port stays open, and closing it is left to whoever opened it.
    return true;
}
