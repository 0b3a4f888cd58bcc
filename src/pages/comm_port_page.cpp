// CommPort: the link type and the settings of each link.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include "kolvar/kolvar.h"
#include "kolvar/qt/property_pages.h"
#include "pages/page_layout.h"
#include "pages/whole_number.h"

namespace kolvar {
namespace {

using pages::Frame;
using pages::TextBox;
using pages::TextLabel;

constexpr int kPortLength = 5;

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
                                      "Ethernet TCP/TQS (Server)"},
                                     {0, 0, 0, 0})) {
  setFixedSize(pages::kPageSize);
  frm_comm_type_ =
      Frame(this, "frmCommType", "Interface Type", {8, 8, 250, 52});
  comm_type_.box()->setParent(frm_comm_type_);
  comm_type_.box()->setGeometry(12, 20, 226, 22);

  // The settings frames share the place of frmTCPClient; the other two
  // stand apart until their link type is chosen.
  frm_tcp_client_ =
      Frame(this, "frmTCPClient", "TCP (Client) Settings", {8, 68, 250, 84});
  TextLabel(frm_tcp_client_, "lblRemoteHost", "Remote Host", {12, 24, 80, 18});
  txt_remote_host_ =
      TextBox(frm_tcp_client_, "txtRemoteHost", "", {96, 22, 142, 22});
  txt_remote_host_->setToolTip("Host IP 'address' or DNS 'name'");
  TextLabel(frm_tcp_client_, "lblRemotePort", "Remote Port", {12, 52, 80, 18});
  txt_remote_port_ = TextBox(frm_tcp_client_, "txtRemotePort", "10001",
                             {96, 50, 56, 22}, kPortLength);

  frm_comm_port_ =
      Frame(this, "frmCommPort", "COM Settings", {8, 176, 250, 84});
  TextLabel(frm_comm_port_, "lblPort", "Port", {12, 24, 80, 18});
  txt_comm_port_ = TextBox(frm_comm_port_, "txtCommPort", "", {96, 22, 56, 22});
  TextLabel(frm_comm_port_, "lblSettings", "Settings", {12, 52, 80, 18});
  txt_comm_settings_ = TextBox(frm_comm_port_, "txtCommSettings", "9600,E,7,1",
                               {96, 50, 142, 22});

  frm_tcp_server_ =
      Frame(this, "frmTCPServer", "TCP (Server) Settings", {8, 268, 250, 56});
  TextLabel(frm_tcp_server_, "lblLocalPort", "Local Port", {12, 24, 80, 18});
  txt_local_port_ = TextBox(frm_tcp_server_, "txtLocalPort", "10001",
                            {96, 22, 56, 22}, kPortLength);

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
  switch (comm_type_.box()->currentIndex()) {
    case kvRS232:
      frm_comm_port_->move(frm_tcp_client_->pos());
      frm_comm_port_->show();
      break;
    case kvTCPClient: frm_tcp_client_->show(); break;
    case kvTCPServer:
      frm_tcp_server_->move(frm_tcp_client_->pos());
      frm_tcp_server_->show();
      break;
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
