-- Workshop part lines and the look-ups of the general module: kits of
-- requested parts and of service-order lines, the Scania switch, the block of
-- transaction types while a vehicle has open internal orders and the branch's
-- folder of issued NF-e.
ALTER TABLE OFI_PECA_SOLICITADA ADD KIT INTEGER;
ALTER TABLE OFI_PECA_OS ADD KIT INTEGER, ADD TIPO_ATENDIMENTO CHAR(1);
ALTER TABLE OFI_PARAMETRO ADD ENCERRAR_OS_POR_SOLICITACAO CHAR(1) DEFAULT 'N';
ALTER TABLE FAT_TIPO_TRANSACAO ADD BLOQUEAR_TRAN_OS_INT_ABERTA CHAR(1) DEFAULT 'N';
ALTER TABLE GER_REVENDA ADD PASTA_NFE_EMITIDA VARCHAR(255);
