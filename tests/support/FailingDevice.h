#pragma once

#include <QBuffer>

// A device that takes the first `capacity` bytes and then refuses every
// write, as a full disk does.
class FailingDevice : public QBuffer {
public:
    explicit FailingDevice(qint64 capacity) : capacity_(capacity) {}

protected:
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 room = capacity_ - pos();
        if (room <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        return QBuffer::writeData(data, std::min(size, room));
    }

private:
    qint64 capacity_;
};
