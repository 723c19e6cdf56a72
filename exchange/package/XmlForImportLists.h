#pragma once

// clang-format off
// The text leaves of the package document's nodes, each list in document
// order. Every binding class's getters, its slots and the names it looks for
// are generated from these tables.

// C_c_corp_info
#define PACKAGE_CORP_INFO_LEAVES(X) \
    X(id)                           \
    X(corp_belongto)                \
    X(corp_name)                    \
    X(reg_address)                  \
    X(postalcode)                   \
    X(charter_member)               \
    X(linkman_name)                 \
    X(corp_fax)                     \
    X(linkman_phone)                \
    X(corp_type)                    \
    X(reg_bankroll)                 \
    X(corporation_id)               \
    X(corp_principal_id)            \
    X(quality_principal_id)         \
    X(quality_organ_principal_id)   \
    X(corporation_name)             \
    X(corp_principal_name)          \
    X(quality_principal_name)       \
    X(quality_organ_principal_name) \
    X(corporation_idcard)           \
    X(corp_principal_idcard)        \
    X(qual_principal_idcard)        \
    X(qual_organ_principal_idcard)  \
    X(working_scope)                \
    X(working_mode)                 \
    X(lastyear_sale)                \
    X(launch_date)                  \
    X(corp_basal_circs)             \
    X(corp_work_force)              \
    X(control_human_num)            \
    X(certified_apot_num)           \
    X(director_apot_num)            \
    X(subdirec_apot_num)            \
    X(charge_apot_num)              \
    X(apothecary_num)               \
    X(practitioner_num)             \
    X(bachelor_num)                 \
    X(storehouse_area)              \
    X(storehouse_cold_area)         \
    X(storehouse_normal_area)       \
    X(storehouse_shady_area)        \
    X(storehouse_special_area)      \
    X(drink_eara)                   \
    X(sendoff_eara)                 \
    X(conserve_area)                \
    X(working_room_eara)            \
    X(assistant_room_eara)          \
    X(office_room_eara)             \
    X(room_remark)                  \
    X(card_id)                      \
    X(card_serial_id)               \
    X(card_date)                    \
    X(card_avail_date)              \
    X(hickey_tot_eare)              \
    X(hickey_working_eare)          \
    X(hickey_storehouse_eare)       \
    X(hickey_office_eare)           \
    X(zonecode)                     \
    X(is_city)                      \
    X(transform_status)             \
    X(corp_id)                      \
    X(if_head)                      \
    X(head_name)                    \
    X(apply_type)                   \
    X(apply_time)                   \
    X(status)                       \
    X(working_room)                 \
    X(storage_condition)

// S_c_corp_add
#define PACKAGE_CORP_ADD_LEAVES(X) \
    X(id)                          \
    X(monitor_org_id)              \
    X(location_org_id)             \
    X(drug_license_num)            \
    X(drug_flow_num)               \
    X(drug_date)                   \
    X(inst_license_num)            \
    X(inst_flow_num)               \
    X(inst_date)                   \
    X(gsp_license_num)             \
    X(gsp_flow_num)                \
    X(gsp_date)                    \
    X(status)                      \
    X(record_num)                  \
    X(record_date)                 \
    X(record_flow_num)             \
    X(drug_begin_date)             \
    X(drug_end_date)               \
    X(inst_begin_date)             \
    X(inst_end_date)               \
    X(gsp_begin_date)              \
    X(gsp_end_date)                \
    X(transform_status)            \
    X(approve_log)

// C_c_change_info
#define PACKAGE_CHANGE_INFO_LEAVES(X) \
    X(OID)                            \
    X(tid)                            \
    X(corp_id)                        \
    X(old_corp_name)                  \
    X(old_reg_address)                \
    X(old_corp_belongto)              \
    X(old_working_scope)              \
    X(old_working_mode)               \
    X(old_card_id)                    \
    X(old_corp_type)                  \
    X(old_hickey_working_eare)        \
    X(old_hickey_storehouse_eare)     \
    X(old_hickey_office_eare)         \
    X(old_hickey_tot_eare)            \
    X(old_corporation_id)             \
    X(old_corp_principal_id)          \
    X(old_quality_principal_id)       \
    X(old_corporation_name)           \
    X(old_corp_principal_name)        \
    X(old_quality_principal_name)     \
    X(old_corporation_idcard)         \
    X(old_corp_principal_idcard)      \
    X(old_qual_principal_idcard)      \
    X(new_corp_name)                  \
    X(new_reg_address)                \
    X(new_corp_belongto)              \
    X(new_working_scope)              \
    X(new_working_mode)               \
    X(new_card_id)                    \
    X(new_corp_type)                  \
    X(new_hickey_working_eare)        \
    X(new_hickey_storehouse_eare)     \
    X(new_hickey_office_eare)         \
    X(new_hickey_tot_eare)            \
    X(new_corporation_id)             \
    X(new_corp_principal_id)          \
    X(new_quality_principal_id)       \
    X(new_corporation_name)           \
    X(new_corp_principal_name)        \
    X(new_quality_principal_name)     \
    X(new_corporation_idcard)         \
    X(new_corp_principal_idcard)      \
    X(new_qual_principal_idcard)      \
    X(identifier)                     \
    X(change_date)                    \
    X(transform_status)               \
    X(apply_id)                       \
    X(trins_id)

// C_c_storehouse_info
#define PACKAGE_STOREHOUSE_INFO_LEAVES(X) \
    X(corp_id)                            \
    X(address)

// C_c_worker_info
#define PACKAGE_WORKER_INFO_LEAVES(X) \
    X(OID)                            \
    X(tid)                            \
    X(corp_id)                        \
    X(worker_name)                    \
    X(worker_year)                    \
    X(worker_degree)                  \
    X(worker_technical_title)         \
    X(worker_idcard)                  \
    X(worker_station)                 \
    X(worker_dept)                    \
    X(worker_specialty)               \
    X(worker_if_apothecary)           \
    X(worker_apothecary_cardid)       \
    X(worker_cardid_date)             \
    X(worker_remark)                  \
    X(transform_status)               \
    X(apply_id)                       \
    X(worker_if_practitioner)         \
    X(zone_code)                      \
    X(flag)                           \
    X(corp)

// The text leaves of CorpDetail itself.
#define PACKAGE_CORP_DETAIL_TEXT_LEAVES(X) \
    X(C_c_belong_info_list)                \
    X(C_c_equipment_info_list)             \
    X(C_c_product_info_list)               \
    X(C_c_rule_info_list)                  \
    X(C_c_storehouse_change_list)
// clang-format on
