#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <array>
#include <string>

// The state of one row of the live CAN table: one CAN identifier.
struct CanbusFrameData
{
    std::array<unsigned char, 64> data{};
    std::array<double, 64> changed{};
    double timestamp = 0;
    int bus = 0;
    int length = 0;
    bool extended = false;
    bool fd = false;
    bool brs = false;
};

class CandumpViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CandumpViewModel(QObject* parent = nullptr);
    ~CandumpViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void updateFrame(int bus, int time, int id, bool extended, bool fd, bool brs, const std::string& data);

public slots:
    void refreshColours();

private:
    QMap<int, CanbusFrameData*> frames;
    QStringList headers;
    QTimer colourTimer;
    double now = 0;
};
