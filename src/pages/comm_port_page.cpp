// CommPort: the link type and the settings of each link.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"
#include "pages/whole_number.h"

namespace kolvar {
namespace {

using pages::Frame;
using pages::FrameGrid;
using pages::TextBox;
using pages::TextLabel;

constexpr int kPortLength = 5;
// Room for a port number and its sign.
constexpr int kPortDigits = kPortLength + 1;

// A label and its box, as one row of a frame.
void Row(QGridLayout* grid, int row, QLabel* label, QLineEdit* box) {
  label->setBuddy(box);
  grid->addWidget(label, row, 0);
  grid->addWidget(box, row, 1,
                  box->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed
                      ? Qt::AlignLeft
                      : Qt::Alignment());
}

QString Decimal(int32_t value) { return QString::number(value); }

// The text of a box as the number a property takes; a failure ends the
// apply at that box.
template <typename Convert>
auto Converted(QLineEdit* box, const char* field, Convert convert) {
  try {
    return convert(box->text().toStdString(), field);
  } catch (const Error& e) {
    throw ApplyError(e, box);
  }
}

}  // namespace

CommPortPage::CommPortPage(QWidget* parent)
    : PropertyPage("CommPort", "Commmunications", parent),
      comm_type_(pages::DropDownList(this, "cmbCommType",
                                     {"RS-232 TQS", "Ethernet TCP/TQS (Client)",
                                      "Ethernet TCP/TQS (Server)"})) {
  frm_comm_type_ = Frame("frmCommType", "Interface Type");
  FrameGrid(frm_comm_type_)->addWidget(comm_type_.box(), 0, 0, 1, 2);

  frm_tcp_client_ = Frame("frmTCPClient", "TCP (Client) Settings");
  txt_remote_host_ = TextBox("txtRemoteHost", "");
  txt_remote_host_->setToolTip("Host IP 'address' or DNS 'name'");
  txt_remote_port_ =
      TextBox("txtRemotePort", "10001", kPortLength, kPortDigits);
  QGridLayout* client = FrameGrid(frm_tcp_client_);
  Row(client, 0, TextLabel("lblRemoteHost", "Remote Host"), txt_remote_host_);
  Row(client, 1, TextLabel("lblRemotePort", "Remote Port"), txt_remote_port_);

  frm_comm_port_ = Frame("frmCommPort", "COM Settings");
  txt_comm_port_ = TextBox("txtCommPort", "", 0, kPortDigits);
  txt_comm_settings_ = TextBox("txtCommSettings", "9600,E,7,1");
  QGridLayout* com = FrameGrid(frm_comm_port_);
  Row(com, 0, TextLabel("lblPort", "Port"), txt_comm_port_);
  Row(com, 1, TextLabel("lblSettings", "Settings"), txt_comm_settings_);

  frm_tcp_server_ = Frame("frmTCPServer", "TCP (Server) Settings");
  txt_local_port_ = TextBox("txtLocalPort", "10001", kPortLength, kPortDigits);
  Row(FrameGrid(frm_tcp_server_), 0, TextLabel("lblLocalPort", "Local Port"),
      txt_local_port_);

  // The interface-type frame at the top left; the three settings frames
  // below it share one place, the client frame's, each keeping its room
  // while hidden so that the page does not change size with the choice.
  auto* settings = new QGridLayout;
  for (QGroupBox* frame : {frm_tcp_client_, frm_comm_port_, frm_tcp_server_}) {
    QSizePolicy policy = frame->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    frame->setSizePolicy(policy);
    settings->addWidget(frame, 0, 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  column->addWidget(frm_comm_type_);
  column->addLayout(settings);
  column->addStretch(1);
  // The frames take the page's left part, as the classic page has them.
  auto* page = new QHBoxLayout(this);
  page->addLayout(column, 5);
  page->addStretch(2);

  // Nothing is chosen yet, so no settings frame shows.
  for (QGroupBox* frame : {frm_comm_port_, frm_tcp_client_, frm_tcp_server_}) {
    frame->hide();
  }

  connect(comm_type_.box(), &QComboBox::currentIndexChanged, this,
          &CommPortPage::CommTypeClick);
  for (QLineEdit* box : {txt_comm_port_, txt_comm_settings_, txt_remote_host_,
                         txt_remote_port_, txt_local_port_}) {
    connect(box, &QLineEdit::textChanged, this, [this] { SetChanged(true); });
  }
}

void CommPortPage::CommTypeClick() {
  SetChanged(true);
  frm_comm_port_->hide();
  frm_tcp_client_->hide();
  frm_tcp_server_->hide();
  // The frames already share the client frame's place in the layout.
  switch (comm_type_.box()->currentIndex()) {
    case kvRS232: frm_comm_port_->show(); break;
    case kvTCPClient: frm_tcp_client_->show(); break;
    case kvTCPServer: frm_tcp_server_->show(); break;
    default: break;
  }
  emit CommTypeChosen(ChosenCommType());
}

int32_t CommPortPage::ChosenCommType() const {
  return comm_type_.box()->currentIndex();
}

void CommPortPage::SelectionChanged() {
  if (SelectedControls().empty()) return;
  Kolvar& k = *SelectedControls().front();
  // Choosing the item runs the list's click, as the user's choice would.
  comm_type_.Show(ReadNumber(k, "CommType"));
  CommTypeClick();
  txt_comm_port_->setText(Decimal(ReadNumber(k, "CommPort")));
  txt_comm_settings_->setText(QString::fromStdString(ReadText(k, "Settings")));
  txt_remote_host_->setText(QString::fromStdString(ReadText(k, "RemoteHost")));
  txt_remote_port_->setText(Decimal(ReadNumber(k, "RemotePort")));
  txt_local_port_->setText(Decimal(ReadNumber(k, "LocalPort")));
}

void CommPortPage::ApplyChanges() {
  for (Kolvar* k : SelectedControls()) {
    Write(*k, "CommType", comm_type_.Value(), comm_type_.box());
    Write(*k, "CommPort", Converted(txt_comm_port_, "Port", pages::ToInt16),
          txt_comm_port_);
    Write(*k, "Settings", txt_comm_settings_->text().toStdString(),
          txt_comm_settings_);
    Write(*k, "RemoteHost", txt_remote_host_->text().toStdString(),
          txt_remote_host_);
    Write(*k, "RemotePort",
          Converted(txt_remote_port_, "Remote Port", pages::ToInt32),
          txt_remote_port_);
    Write(*k, "LocalPort",
          Converted(txt_local_port_, "Local Port", pages::ToInt32),
          txt_local_port_);
  }
}

}  // namespace kolvar
