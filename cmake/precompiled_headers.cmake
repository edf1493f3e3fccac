# Precompiled headers: the system headers that most sources include, shared by the libraries, the tests and
# the benchmarks (each target group builds its own copy, since the compile flags differ).
set(TIDEWELL_PCH_CORE
  <algorithm> <functional> <memory> <optional> <vector>
  <QObject> <QString> <QStringList> <QList> <QHash> <QMap> <QSet> <QPointer> <QTimer> <QDateTime>
  <QDir> <QFile> <QFileInfo> <QUrl> <QRegularExpression> <QNetworkAccessManager> <QNetworkReply>
  <QCoroTask> <QCoroTimer> <QCoroSignal> <QCoroNetworkReply>
  <nlohmann/json.hpp>)
set(TIDEWELL_PCH_UI
  <QWidget> <QApplication> <QDialog> <QLabel> <QPushButton> <QToolButton> <QCheckBox> <QLineEdit>
  <QVBoxLayout> <QHBoxLayout> <QScrollArea> <QHeaderView> <QTableView> <QTreeView> <QMenu> <QPainter>
  <QMouseEvent>)
set(TIDEWELL_PCH_TEST
  <QTest> <QSignalSpy> <QTemporaryDir> <QProcess> <QElapsedTimer> <QStandardPaths> <QScopeGuard>)
